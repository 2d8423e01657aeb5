// The coded card window: shows the last card read in the library's coded form.
#pragma once

#include "CardWindow.h"

class TFormCartao : public TCardWindow
{
    Q_OBJECT

public:
    explicit TFormCartao(std::weak_ptr<velko::DeviceState> device);
};

extern TFormCartao *FormCartao;
