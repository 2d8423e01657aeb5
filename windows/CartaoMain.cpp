#include "CartaoMain.h"

#include "VelkoWin.h"

TFormCartao *FormCartao = nullptr;

TFormCartao::TFormCartao(std::weak_ptr<velko::DeviceState> device)
    : TCardWindow({"FormCartao", "Leitura de Cartão Codificado", 258, 200, &GetMCRBuf},
                  std::move(device))
{
}
