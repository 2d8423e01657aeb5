#include "DeviceEvent.h"

#include "CardEncoder.h"

namespace velkopad {

std::string maskCardNumber(std::string_view number)
{
    std::string masked(number);
    const std::size_t shownFront = number.size() > 10 ? 6 : 0;
    const std::size_t shownBack = std::min<std::size_t>(4, number.size());
    for (std::size_t i = shownFront; i + shownBack < number.size(); ++i)
        masked[i] = '*';
    return masked;
}

std::string cardNumber(const Card &card)
{
    // Track 2 holds it up to its separator; track 1 after its format code, up to its "^".
    if (!card.track2.empty())
        return card.track2.substr(0, card.track2.find('='));
    if (card.track1.size() > 1 && card.track1.front() == 'B')
        return card.track1.substr(1, card.track1.find('^') == std::string::npos
                                         ? std::string::npos
                                         : card.track1.find('^') - 1);
    return {};
}

} // namespace velkopad
