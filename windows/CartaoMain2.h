// The uncoded card window: shows the last card read as the stripe's raw values.
#pragma once

#include "CardWindow.h"

class TFormCartao2 : public TCardWindow
{
    Q_OBJECT

public:
    explicit TFormCartao2(std::weak_ptr<velko::DeviceState> device);
};

extern TFormCartao2 *FormCartao2;
