/* A small point-of-sale program using the VELKOPAD device library: it shows a prompt, turns the
 * card reader on, waits for a card, and answers on the display (the card's last four digits
 * and "APROVADO", or a beep and "ERRO DE LEITURA" for a card that did not read).
 *
 *   cc pos.c $(pkg-config --cflags --libs velkowin) -o pos
 *
 * pos-test.sh beside it tests it against a hidden virtual VELKOPAD. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <VelkoWin.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

/* A card message arrives on the library's own thread; a program without windows asks for the
 * last card now and then. */
static int waitForCard(char *card, int seconds)
{
    const struct timespec step = {0, 20 * 1000 * 1000};
    for (int i = 0; i < seconds * 50; ++i) {
        GetMCRBuf(card);
        if (card[0] != '\0')
            return 1;
        nanosleep(&step, NULL);
    }
    return 0;
}

/* The card number's last four digits, from track 2 ("...;4111111111111111=2912...?"). */
static void lastFour(const char *card, char *out)
{
    const char *start = strchr(card, ';');
    const char *end = start ? strchr(start, '=') : NULL;
    strcpy(out, "????");
    if (start && end && end - start > 4)
        memcpy(out, end - 4, 4);
}

int main(void)
{
    char card[VELKO_CARD_BUFFER_SIZE];
    char digits[5] = {0};

    if (OpenVelko() != 0) {
        fprintf(stderr, "pos: VELKOPAD indisponível\n");
        return 1;
    }
    FormFeed();
    DispStr("PASSE O CARTAO");
    SetCard(-1);
    if (!waitForCard(card, 30)) {
        fprintf(stderr, "pos: nenhum cartão em 30 s\n");
        CloseVelko();
        return 1;
    }
    SetCard(0);
    FormFeed();
    if (strncmp(card, "%E?", 3) == 0) {
        BeepOn(-1);
        BeepOn(0);
        DispStr("ERRO DE LEITURA");
    } else {
        lastFour(card, digits);
        DispStr("APROVADO");
        GoToXY(2, 1);
        DispStr("CARTAO FINAL ");
        DispStr(digits);
    }
    memset(card, 0, sizeof card);
    CloseVelko();
    return 0;
}
