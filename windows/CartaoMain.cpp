#include "CartaoMain.h"

#include "VelkoWin.h"

TFormCartao *FormCartao = nullptr;

TFormCartao::TFormCartao()
    : TCardWindow({"FormCartao", "Leitura de Cartão Codificado", 258, 200, &GetMCRBuf})
{
}
