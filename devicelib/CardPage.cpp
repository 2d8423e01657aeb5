#include "CardPage.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <utility>

namespace velkowin {

CardPage::CardPage()
{
    void *page =
        mmap(nullptr, sizeof(Texts), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
        madvise(page, sizeof(Texts), MADV_DONTDUMP);
        m_page = static_cast<Texts *>(page);
    }
}

CardPage::~CardPage()
{
    if (m_page)
        munmap(m_page, sizeof(Texts));
}

void CardPage::keep(const std::string &coded, const std::string &uncoded)
{
    if (!m_page)
        return;
    for (auto [text, kept] :
         {std::pair{&coded, m_page->coded}, std::pair{&uncoded, m_page->uncoded}}) {
        const std::size_t n = std::min(std::strlen(text->c_str()), velko::MaxCardText);
        std::memcpy(kept, text->data(), n);
        std::memset(kept + n, 0, sizeof m_page->coded - n);
    }
}

void CardPage::copy(bool coded, char *buffer) const
{
    if (!m_page) {
        buffer[0] = '\0';
        return;
    }
    // A byte at a time: the C library's string functions would leave pieces of the card in
    // the caller's vector registers, to be saved on its stack by whatever saves them next.
    const volatile char *text = coded ? m_page->coded : m_page->uncoded;
    std::size_t n = 0;
    for (; n < velko::MaxCardText && text[n] != '\0'; ++n)
        buffer[n] = text[n];
    buffer[n] = '\0';
}

void CardPage::clear()
{
    if (m_page)
        explicit_bzero(m_page, sizeof(Texts));
}

} // namespace velkowin
