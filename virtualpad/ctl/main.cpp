// velkopad-ctl: drives a running virtual VELKOPAD from a shell or a script, over its control
// connection (PROTOCOL.md): reads its display, lamps and state, presses its keys, types text
// with them, swipes cards and pulls its cable; runs scripts of these and records what a person
// does on the device. Every failure is one line on stderr and a non-zero exit status; the texts
// are Portuguese like the device's. Here: the help and the options before the command; the
// commands are in the table of DeviceCommands.cpp, scripts in Script/RunCommand/RecordCommand.
#include "CtlCommand.h"
#include "Device.h"
#include "VelkoSocket.h"

#include <getopt.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace ctl;

constexpr const char *Help =
    R"(Uso: velkopad-ctl [--socket CAMINHO] [--wait MS] [--] COMANDO [ARGUMENTOS]

Comanda um VELKOPAD virtual em execução, pela sua conexão de controle. As opções vêm antes
do comando; depois dele, tudo é argumento do comando (type --help digita "--help"). Um "--"
logo após o comando encerra as opções dele (type -- -5).

Comandos:
  show                 as duas linhas do display como aparecem, o cursor e as luzes
  state [--json]       o estado inteiro: uma linha chave=valor por campo, ou (--json) um
                       único objeto JSON (UTF-8); nas linhas, \, quebras de linha,
                       caracteres de controle e bytes que não são UTF-8 saem como \\, \n,
                       \r, \t e \xNN
  press TECLA...       aperta as teclas, na ordem: F1..F32, 0..9, 00, ENT e, com o PIN pad
                       ligado, PIN0..PIN9, PINENTER, PINCLEAR (maiúsculas ou minúsculas)
  type TEXTO           aperta as teclas cujo mapa envia o texto (com o menor número de
                       toques); uma quebra de linha ou CR é Enter, um TAB é Tab
  swipe --sample NOME  passa um cartão de amostra: completo, trilha2 ou erro
  swipe [--track1 T] [--track2 T] [--track3 T]
                       passa um cartão com essas trilhas (os dados, sem sentinelas); uma
                       trilha dada como - vem da entrada padrão (a primeira linha), fora
                       da linha de comando, que todo usuário vê (ps)
  swipe --tracks-from ARQUIVO|-
                       passa um cartão com as trilhas do arquivo (ou da entrada padrão),
                       uma por linha: track1=DADOS, track2=DADOS, track3=DADOS
  badread              passa um cartão que o leitor não consegue ler
  unplug, plug         desconecta o cabo do aparelho, conecta de volta
  coverage [--clear]   quantas das 44 teclas foram apertadas e quais faltam; --clear zera
  width 20|40          colunas do display (limpa o display)
  scroll on|off        fim do display: rola as linhas (on) ou volta ao início (off)
  reset                põe o aparelho no estado em que liga (display, chaves, luzes, PIN
                       pad, leitor e contadores; o mapa de teclas fica)
  events [--since N] [--follow] [--show-card]
                       os eventos do aparelho, numerados, um objeto JSON por linha, a
                       partir do número N (os guardados); --follow segue os novos até o
                       aparelho terminar; o número do cartão e as teclas digitadas com
                       o eco mascarado (um PIN) saem mascarados, salvo com --show-card;
                       quem fica para trás recebe {"type":"lost","count":N}
  seq [--json]         o número do último evento (0 antes do primeiro); --json dá também
                       o primeiro ainda guardado: {"first":F,"last":N}
  wait [--timeout MS] [--since N] CONDIÇÃO...
                       espera até todas as condições valerem, conferidas pelo aparelho a
                       cada mudança: CAMPO=VALOR e CAMPO~EXPRESSÃO sobre os campos de
                       state (line1~^APROVADO, reader=1, hosts=1) e event=TIPO (um evento
                       desse tipo a partir de N); escreve o estado (ou o evento) em JSON;
                       padrão: 10000 ms. A EXPRESSÃO corre em tempo linear: sem
                       referências (\1) nem (?=…)/(?!…), repetição até {1000}, no máximo
                       1000 instruções compiladas. Um N que o aparelho já não guarda
                       sai com 7; o N do próximo evento espera por ele; um N além do
                       próximo sai com 2
  snapshot ARQUIVO.png [--scale N]
                       grava o display e as luzes como o painel os desenha (N de 1 a 8),
                       também com o aparelho oculto
  run [--pace recorded|fast] [--junit ARQUIVO.xml] [--tap] [--suite NOME]
      [--artifacts PASTA [--artifacts-on-failure]] [--show-card] ARQUIVO|-
                       executa um roteiro numa só conexão, na ordem: um passo por linha,
                       um comando deste programa, expect [--name NOME] CONDIÇÃO...
                       [within MS] (as condições de wait, valendo agora ou em até MS; o
                       caso no relatório tem o nome dado ou o das condições), sleep MS, ou
                       "at MS" antes de um passo (o tempo dele numa gravação); # comenta.
                       O roteiro inteiro é conferido antes do primeiro passo. Para no
                       primeiro passo que falha e no primeiro expect que não vale (saída
                       6, com arquivo:linha e o estado visto); um expect sai com 7 quando
                       os eventos que ele conta já não são guardados, e com 4 quando não
                       há memória para mais uma espera, como wait; --junit grava um
                       relatório JUnit e --tap escreve TAP na saída (um caso por expect;
                       com --tap, o que os passos escrevem vai para stderr); --pace
                       recorded (padrão) toca nos tempos gravados, --pace fast o mais
                       rápido possível; --suite nomeia a suíte do JUnit (padrão: o nome do
                       arquivo). Com SIGTERM, SIGINT ou SIGHUP, nenhum passo mais é
                       enviado, os relatórios são fechados (o passo em curso como erro) e
                       a saída é 128+N. --artifacts grava ao fim em
                       PASTA events.jsonl (os eventos), state.json (o último estado) e
                       snapshot.png (o display e as luzes), não mais legíveis que o
                       roteiro; --artifacts-on-failure, só quando o roteiro falhou ou foi
                       interrompido; os números dos cartões ficam mascarados, salvo com
                       --show-card
  record [--show-card] [--since N|now] ARQUIVO
                       grava o que uma pessoa faz no aparelho (teclas do painel e do PIN
                       pad, cartões, leituras ruins, o cabo) com os tempos, desde o
                       primeiro evento guardado (ou o evento N, ou agora) até Ctrl+C ou o
                       fim do aparelho, como um roteiro que run toca; os números dos
                       cartões e as teclas digitadas com o eco mascarado ficam
                       mascarados, salvo com --show-card (a primeira linha diz qual; o
                       arquivo fica legível só pelo dono); uma gravação cortada ou editada
                       à mão, ou com um passo que record não grava, é recusada por run
  keys-to [program|desktop]
                       para onde vão as teclas: program, aos programas que usam a
                       biblioteca do dispositivo; desktop, à janela que tem o foco, em
                       qualquer programa; sem argumento, escreve o modo

Opções:
  --socket CAMINHO     o soquete do aparelho (não vazio); sem ela, $VELKO_SOCKET, ou
                       $XDG_RUNTIME_DIR/tstvelkowin/velkopad.sock
  --wait MS            espera até MS milissegundos que o aparelho apareça, ou tenha lugar
                       para mais uma conexão (padrão 0: uma tentativa), para logo depois de
                       iniciar velkopad-virtual
  --json               a saída dos comandos que escrevem (show, state, coverage, events,
                       wait) em JSON, e cada falha como {"error":"…","code":"…"} em stderr
                       (também dado depois do comando)
  -h, --help           esta ajuda

Saída: 0 quando o comando deu certo; 1 quando o aparelho o recusou (tecla do PIN pad com o
PIN pad desligado, texto que nenhuma tecla envia, leitor desligado, cabo desconectado,
trilha fora das regras, tecla que no modo desktop não chegou à área de trabalho), não
respondeu ou respondeu algo inválido, quando este usuário não pode usar o aparelho (soquete
ou pasta que não pode abrir, código permission_denied; aparelho de outro usuário, código
another_user), ou quando a saída não pôde ser escrita (disco cheio, pipe fechado); 2 para um
erro na linha de comando (comando, opção, tecla, amostra ou argumento desconhecido, caminho
vazio); 3 quando não há aparelho no soquete; 4 quando o aparelho está ocupado (conexões de
controle demais ao mesmo tempo, ou memória das esperas esgotada num wait ou expect, código
no_room): tente de novo, ou use --wait; 5 quando wait esgota o tempo (o último estado vai
na linha de stderr); 6 quando um expect de run não vale; 7 quando wait --since N ou um
expect de run pede eventos que o aparelho já não guarda (a linha diz quantos se perderam).
Num roteiro, um erro de sintaxe (comando, condição ou argumento desconhecido) sai com 2 e
nomeia a linha e a coluna, e um aparelho que some no meio sai com 3. Cada falha escreve uma
linha em stderr.
)";

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<std::string> path;
    int waitMs = 0;
    bool jsonFailures = false;
    static const option options[] = {{"socket", required_argument, nullptr, 's'},
                                     {"wait", required_argument, nullptr, 'w'},
                                     {"json", no_argument, nullptr, 'j'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {}};
    opterr = 0; // the messages are ours
    int c;
    // "+": the options stop at the command; what follows it is the command's.
    while ((c = getopt_long(argc, argv, "+:h", options, nullptr)) != -1) {
        const std::string word = optionWord(argv);
        switch (c) {
        case 'h':
            std::fputs(Help, stdout);
            return finish(0, false);
        case 'j':
            jsonFailures = true;
            break;
        case 's':
            // The path's bytes as given: a name that is not UTF-8 is still a name.
            if (!*optarg)
                return fail(*usage("--socket: o caminho está vazio"), jsonFailures);
            path = optarg;
            break;
        case 'w': {
            char *end = nullptr;
            const long ms = std::strtol(optarg, &end, 10);
            if (!*optarg || *end || ms < 0 || ms > 600000)
                return fail(*usage("--wait: um número de milissegundos, de 0 a 600000"),
                            jsonFailures);
            waitMs = int(ms);
            break;
        }
        case ':':
            return fail(*usage("falta o valor de " + inQuotes(word)), jsonFailures);
        default:
            return fail(*usage("opção desconhecida " + inQuotes(word)), jsonFailures);
        }
    }
    if (optind >= argc)
        return fail(*usage("falta o comando"), jsonFailures);
    const std::string name = argv[optind];
    const Args given(argv + optind + 1, argv + argc);
    // --json before the command asks the same of a command that prints.
    const Args args = withJson(name, given, jsonFailures);
    jsonFailures = jsonFailures || printsJson(name, args);
    const Command *command = findCommand(name);
    if (!command)
        return fail(*usage("comando desconhecido " + inQuotes(name)), jsonFailures);

    Device device(path.value_or(velko::socketPath()), waitMs);
    scriptJson(jsonFailures); // a script's steps print as the command line asks
    if (auto failure = command->run(device, args))
        return fail(*failure, jsonFailures);
    return finish(0, jsonFailures);
}
