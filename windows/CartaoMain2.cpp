#include "CartaoMain2.h"

#include "VelkoWin.h"

TFormCartao2 *FormCartao2 = nullptr;

TFormCartao2::TFormCartao2(std::weak_ptr<velko::DeviceState> device)
    : TCardWindow({"FormCartao2", "Leitura de Cartão não Codificado", 283, 200, &GetMCRBufnc},
                  std::move(device))
{
}
