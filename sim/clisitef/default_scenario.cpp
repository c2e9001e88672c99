/*
 * Holds the simulator's default scenario as JSON text and hands it out through
 * DefaultScenarioJson. The text carries fixed answers for configuration, the PIN pad check, track
 * 3 and the direct card read. It also holds a list of steps for each function code it knows, and a
 * "default" entry with a start status for every other code. Steps name each other by "label" and
 * jump with "goto", or with a "branch" map keyed by the value of their "match" text. The debit and
 * credit scripts share one block of card outcomes, written once and copied into the text at each
 * CARD_OUTCOMES mark; the finished text is built on the first call and kept for the whole process.
 */
#include "default_scenario.h"

#include <string>

namespace kestrom::sim {
namespace {

// Function codes: 2 debit, 3 credit, 122 PIX, 200 cancellation, 110 administrative menu,
// 112 reprint menu, 113 reprint of a given receipt, 114 reprint of the last receipt; any other
// code is an invalid modality (-3). Field codes reported with command 0: 100 modality, 101 and
// 102 its descriptions, 105 host time stamp (YYYYMMDDHHNNSS), 106 and 107 digital wallet,
// 121 and 122 customer and store receipts, 131 institution, 132 card brand, 133 SiTef NSU,
// 134 host NSU, 135 authorisation, 156 network name, 157 establishment, 2021 masked card
// number, 800 hash, 56 reprint mark.
//
// The cents of the value pick the outcome of a payment, as test cards do: ,05 declined (5),
// ,51 insufficient funds (51), ,62 a wrong PIN first and then approved, ,91 no answer from the
// acquirer (-5 after a long wait); PIX knows ,05 (QR code expired) and ,91. A cancellation is
// approved only for a payment approved here and not cancelled yet (by its NSU or host NSU, date
// and value): otherwise 25 (not found) or 94 (already cancelled).
// The ends of a card payment (debit and credit) other than its approval, placed in both scripts
// at CARD_OUTCOMES: the wrong PIN that goes back to the authorisation, and the declines.
constexpr std::string_view kCardOutcomesMark = "CARD_OUTCOMES";
// These steps are appended at the end of the steps arrays for "2" and "3". The text begins with a
// newline and has no trailing comma, so it fits between the comma after the approval's last step
// and the closing bracket. Its labels are the targets named in those scripts' branch maps, and its
// wrong-PIN step jumps back to "autorizacao", a label each script must define; renaming a label
// here means renaming it in both scripts. The no-answer message and its long delay come just
// before the step with final status -5, so the two run in that order.
constexpr std::string_view kCardOutcomes = R"json(
        {"label": "senha_incorreta", "message": "SENHA INCORRETA - Digite novamente a senha no PIN pad"},
        {"wait": 2, "goto": "autorizacao"},
        {"label": "negada", "message": "05 - NEGADA PELO AUTORIZADOR - Retire o cartao", "final_status": 5},
        {"label": "saldo_insuficiente", "message": "51 - SALDO INSUFICIENTE - Retire o cartao", "final_status": 51},
        {"label": "sem_resposta", "message": "Aguardando resposta do autorizador...", "delay_ms": 6000},
        {"message": "Sem resposta do autorizador - tente novamente", "final_status": -5})json";

// This is not valid JSON as written: the bare CARD_OUTCOMES word stands where array elements
// belong, so only the text returned by DefaultScenarioJson parses. Each approved path ends on a
// step with "goto": "end", which keeps it from running into the labelled failure steps placed
// after it. A branch map lists only the answers that leave the straight path. In "3", menu answer
// 2 falls through to the store installments, and the "a_vista" path never asks field 505, so its
// receipts meet {field:505|01} with that field unanswered. In "200", answer 1 falls through to
// debit, while PIX skips the card read by jumping to "dados".
constexpr std::string_view kJson = R"json({
  "configure_result": 0,
  "pinpad": 1,
  "track3_status": 0,
  "card_read": {"status": 0, "id": "6370950000000005", "complement": ""},
  "functions": {
    "2": {
      "steps": [
        {"menu": "1:Magnetico/Chip;2:Digitado;"},
        {"message": "Insira ou passe o cartao"},
        {"wait": 3},
        {"message": "MASTERCARD DEBITO - Digite a senha no PIN pad"},
        {"wait": 2, "match": "{cents}", "branch": {"62": "senha_incorreta"}},
        {"label": "autorizacao", "message": "Aguarde, transacao em andamento...", "delay_ms": 200, "match": "{cents}", "branch": {"05": "negada", "51": "saldo_insuficiente", "91": "sem_resposta"}},
        {"message": "Transacao aprovada - Retire o cartao"},
        {"cmd": 13},
        {"cmd": 0, "field": 100, "text": "0100"},
        {"cmd": 0, "field": 101, "text": "Cartao de Debito"},
        {"cmd": 0, "field": 102, "text": "Debito a Vista"},
        {"cmd": 0, "field": 105, "text": "{date}{time}"},
        {"cmd": 0, "field": 131, "text": "00005"},
        {"cmd": 0, "field": 132, "text": "00002"},
        {"cmd": 0, "field": 133, "text": "{nsu}"},
        {"cmd": 0, "field": 134, "text": "9{nsu}"},
        {"cmd": 0, "field": 135, "text": "483920"},
        {"cmd": 0, "field": 156, "text": "REDE"},
        {"cmd": 0, "field": 157, "text": "0012345678"},
        {"cmd": 0, "field": 2021, "text": "546870******1234"},
        {"cmd": 0, "field": 800, "text": "9F3B2C7A5D41E08B6C2F4A9D1E7B3C5A8F0D2E6B"},
        {"cmd": 0, "field": 121, "text": "REDE\nMASTERCARD DEBITO - VIA CLIENTE\nLOJA DEMONSTRACAO KESTROM\nCNPJ 12.345.678/0001-90\n546870******1234\n{date_br} {time_br}\nDOC {nsu}  AUT 483920\nNSU HOST 9{nsu}\nVENDA DEBITO A VISTA\nVALOR APROVADO: R$ {value}\nTRANSACAO AUTORIZADA MEDIANTE\nUSO DE SENHA PESSOAL"},
        {"cmd": 0, "field": 122, "text": "REDE\nMASTERCARD DEBITO - VIA ESTABELECIMENTO\nLOJA DEMONSTRACAO KESTROM\nEC 0012345678  CUPOM {document}\n546870******1234\n{date_br} {time_br}\nDOC {nsu}  AUT 483920\nNSU HOST 9{nsu}\nVENDA DEBITO A VISTA\nVALOR APROVADO: R$ {value}\nOPERADOR: {operator|-}", "goto": "end"},
        CARD_OUTCOMES
      ]
    },
    "3": {
      "steps": [
        {"menu": "1:Magnetico/Chip;2:Digitado;"},
        {"message": "Insira ou passe o cartao"},
        {"wait": 3},
        {"menu": "1:A Vista;2:Parcelado pelo Estabelecimento;3:Parcelado pela Administradora;", "branch": {"1": "a_vista", "3": "administradora"}},
        {"field": 505, "min": 1, "max": 2, "text": "Forneca o numero de parcelas"},
        {"cmd": 0, "field": 100, "text": "0202"},
        {"cmd": 0, "field": 102, "text": "Credito Parcelado Loja", "goto": "senha"},
        {"label": "administradora", "field": 505, "min": 1, "max": 2, "text": "Forneca o numero de parcelas"},
        {"cmd": 0, "field": 100, "text": "0203"},
        {"cmd": 0, "field": 102, "text": "Credito Parcelado Administradora", "goto": "senha"},
        {"label": "a_vista", "cmd": 0, "field": 100, "text": "0200"},
        {"cmd": 0, "field": 102, "text": "Credito a Vista"},
        {"label": "senha", "message": "VISA CREDITO - Digite a senha no PIN pad"},
        {"wait": 2, "match": "{cents}", "branch": {"62": "senha_incorreta"}},
        {"label": "autorizacao", "message": "Aguarde, transacao em andamento...", "delay_ms": 200, "match": "{cents}", "branch": {"05": "negada", "51": "saldo_insuficiente", "91": "sem_resposta"}},
        {"message": "Transacao aprovada - Retire o cartao"},
        {"cmd": 13},
        {"cmd": 0, "field": 101, "text": "Cartao de Credito"},
        {"cmd": 0, "field": 105, "text": "{date}{time}"},
        {"cmd": 0, "field": 131, "text": "00005"},
        {"cmd": 0, "field": 132, "text": "00001"},
        {"cmd": 0, "field": 133, "text": "{nsu}"},
        {"cmd": 0, "field": 134, "text": "9{nsu}"},
        {"cmd": 0, "field": 135, "text": "715204"},
        {"cmd": 0, "field": 156, "text": "REDE"},
        {"cmd": 0, "field": 157, "text": "0012345678"},
        {"cmd": 0, "field": 2021, "text": "411111******1111"},
        {"cmd": 0, "field": 800, "text": "4C8E1A7F2B9D0E3C6A5F8B1D4E7A0C2F9B6D3E8A"},
        {"cmd": 0, "field": 121, "text": "REDE\nVISA CREDITO - VIA CLIENTE\nLOJA DEMONSTRACAO KESTROM\nCNPJ 12.345.678/0001-90\n411111******1111\n{date_br} {time_br}\nDOC {nsu}  AUT 715204\nNSU HOST 9{nsu}\n{field:102}\nPARCELAS: {field:505|01}\nVALOR APROVADO: R$ {value}\nTRANSACAO AUTORIZADA MEDIANTE\nUSO DE SENHA PESSOAL"},
        {"cmd": 0, "field": 122, "text": "REDE\nVISA CREDITO - VIA ESTABELECIMENTO\nLOJA DEMONSTRACAO KESTROM\nEC 0012345678  CUPOM {document}\n411111******1111\n{date_br} {time_br}\nDOC {nsu}  AUT 715204\nNSU HOST 9{nsu}\n{field:102}\nPARCELAS: {field:505|01}\nVALOR APROVADO: R$ {value}\nOPERADOR: {operator|-}", "goto": "end"},
        CARD_OUTCOMES
      ]
    },
    "122": {
      "steps": [
        {"message": "Gerando QR Code PIX..."},
        {"qrcode": "00020101021226850014br.gov.bcb.pix2563pix.kestrom.example/qr/v2/cobv/9d36b84fc70b478fb95c12729b90ca255204000053039865802BR5925LOJA DEMONSTRACAO KESTROM6009SAO PAULO62070503***63046AAE"},
        {"cmd": 52, "field": 4128, "text": "Leia o QR Code com o aplicativo do seu banco"},
        {"wait": 20, "delay_ms": 250, "match": "{cents}", "branch": {"05": "expirado", "91": "sem_resposta"}},
        {"message": "Pagamento PIX recebido"},
        {"cmd": 13},
        {"cmd": 0, "field": 100, "text": "9900"},
        {"cmd": 0, "field": 101, "text": "PIX"},
        {"cmd": 0, "field": 102, "text": "Pagamento PIX"},
        {"cmd": 0, "field": 105, "text": "{date}{time}"},
        {"cmd": 0, "field": 106, "text": "E18236120{date}{time}{nsu}"},
        {"cmd": 0, "field": 107, "text": "PIX"},
        {"cmd": 0, "field": 131, "text": "00910"},
        {"cmd": 0, "field": 133, "text": "{nsu}"},
        {"cmd": 0, "field": 134, "text": "9{nsu}"},
        {"cmd": 0, "field": 135, "text": "{nsu}"},
        {"cmd": 0, "field": 156, "text": "PIX"},
        {"cmd": 0, "field": 800, "text": "0D5A8C3F6B1E9A4D7C2F5B8E1A3D6C9F2B4E7A0D"},
        {"cmd": 0, "field": 121, "text": "PIX\nCOMPROVANTE DE PAGAMENTO - VIA CLIENTE\nLOJA DEMONSTRACAO KESTROM\nCNPJ 12.345.678/0001-90\n{date_br} {time_br}\nID E18236120{date}{time}{nsu}\nDOC {nsu}\nVALOR PAGO: R$ {value}"},
        {"cmd": 0, "field": 122, "text": "PIX\nCOMPROVANTE DE PAGAMENTO - VIA ESTABELECIMENTO\nLOJA DEMONSTRACAO KESTROM\nCUPOM {document}\n{date_br} {time_br}\nID E18236120{date}{time}{nsu}\nDOC {nsu}\nVALOR RECEBIDO: R$ {value}\nOPERADOR: {operator|-}", "goto": "end"},
        {"label": "expirado", "message": "QR Code expirado - pagamento nao recebido", "final_status": 5},
        {"label": "sem_resposta", "message": "Aguardando confirmacao do pagamento PIX...", "delay_ms": 6000},
        {"message": "Sem resposta do PSP - tente novamente", "final_status": -5}
      ]
    },
    "200": {
      "steps": [
        {"menu": "1:Cancelamento de Cartao de Debito;2:Cancelamento de Cartao de Credito;3:Cancelamento de PIX;", "branch": {"2": "credito", "3": "pix"}},
        {"cmd": 0, "field": 100, "text": "0100"},
        {"cmd": 0, "field": 102, "text": "Cancelamento Debito", "goto": "cartao"},
        {"label": "credito", "cmd": 0, "field": 100, "text": "0200"},
        {"cmd": 0, "field": 102, "text": "Cancelamento Credito"},
        {"label": "cartao", "message": "Insira ou passe o cartao"},
        {"wait": 3},
        {"cmd": 0, "field": 2021, "text": "546870******1234", "goto": "dados"},
        {"label": "pix", "cmd": 0, "field": 100, "text": "9900"},
        {"cmd": 0, "field": 102, "text": "Devolucao PIX"},
        {"label": "dados", "field": 146, "type": "money", "min": 1, "max": 12, "text": "Forneca o valor da transacao a ser cancelada"},
        {"field": 516, "min": 1, "max": 12, "text": "Forneca o numero do documento a ser cancelado"},
        {"field": 515, "min": 8, "max": 8, "text": "Forneca a data da transacao a ser cancelada (DDMMAAAA)"},
        {"message": "Aguarde, cancelamento em andamento...", "delay_ms": 200, "match": "{original}", "branch": {"unknown": "nao_encontrada", "cancelled": "ja_cancelada"}},
        {"cmd": 13},
        {"cmd": 0, "field": 101, "text": "Cancelamento"},
        {"cmd": 0, "field": 105, "text": "{date}{time}"},
        {"cmd": 0, "field": 131, "text": "00005"},
        {"cmd": 0, "field": 133, "text": "{nsu}"},
        {"cmd": 0, "field": 134, "text": "9{nsu}"},
        {"cmd": 0, "field": 135, "text": "903817"},
        {"cmd": 0, "field": 156, "text": "REDE"},
        {"cmd": 0, "field": 800, "text": "7E2A5C8F1B4D9E0A3C6F2B5D8E1A4C7F0B3D6E9A"},
        {"cmd": 0, "field": 121, "text": "REDE\nCANCELAMENTO - VIA CLIENTE\nLOJA DEMONSTRACAO KESTROM\nCNPJ 12.345.678/0001-90\n{field:102}\n{date_br} {time_br}\nDOC {nsu}  AUT 903817\nNSU ORIGINAL: {field:516}\nDATA ORIGINAL: {field:515}\nVALOR CANCELADO: R$ {field:146}"},
        {"cmd": 0, "field": 122, "text": "REDE\nCANCELAMENTO - VIA ESTABELECIMENTO\nLOJA DEMONSTRACAO KESTROM\nEC 0012345678  CUPOM {document}\n{field:102}\n{date_br} {time_br}\nDOC {nsu}  AUT 903817\nNSU ORIGINAL: {field:516}\nDATA ORIGINAL: {field:515}\nVALOR CANCELADO: R$ {field:146}\nOPERADOR: {operator|-}", "goto": "end"},
        {"label": "nao_encontrada", "message": "Transacao nao encontrada", "final_status": 25},
        {"label": "ja_cancelada", "message": "Transacao ja cancelada", "final_status": 94}
      ]
    },
    "110": {
      "steps": [
        {"menu": "1:Teste de comunicacao;2:Reimpressao do ultimo comprovante;3:Cancelamento de transacao;", "branch": {"2": "reimpressao", "3": "cancelamento"}},
        {"message": "Testando comunicacao com o SiTef...", "delay_ms": 200},
        {"message": "Teste de comunicacao OK", "goto": "end"},
        {"label": "reimpressao", "cmd": 0, "field": 56, "text": "1"},
        {"cmd": 0, "field": 121, "text": "*** REIMPRESSAO ***\n{last:121|NENHUM COMPROVANTE A REIMPRIMIR}"},
        {"cmd": 0, "field": 122, "text": "*** REIMPRESSAO ***\n{last:122|NENHUM COMPROVANTE A REIMPRIMIR}", "goto": "end"},
        {"label": "cancelamento", "field": 146, "type": "money", "min": 1, "max": 12, "text": "Forneca o valor da transacao a ser cancelada"},
        {"field": 516, "min": 1, "max": 12, "text": "Forneca o numero do documento a ser cancelado"},
        {"field": 515, "min": 8, "max": 8, "text": "Forneca a data da transacao a ser cancelada (DDMMAAAA)"},
        {"message": "Insira ou passe o cartao"},
        {"wait": 3},
        {"message": "Aguarde, cancelamento em andamento...", "delay_ms": 200, "match": "{original}", "branch": {"unknown": "nao_encontrada", "cancelled": "ja_cancelada"}},
        {"cmd": 13},
        {"cmd": 0, "field": 101, "text": "Cancelamento"},
        {"cmd": 0, "field": 102, "text": "Cancelamento de Venda"},
        {"cmd": 0, "field": 105, "text": "{date}{time}"},
        {"cmd": 0, "field": 131, "text": "00005"},
        {"cmd": 0, "field": 133, "text": "{nsu}"},
        {"cmd": 0, "field": 134, "text": "9{nsu}"},
        {"cmd": 0, "field": 135, "text": "903817"},
        {"cmd": 0, "field": 156, "text": "REDE"},
        {"cmd": 0, "field": 2021, "text": "546870******1234"},
        {"cmd": 0, "field": 800, "text": "2B7D0F4A8C1E5B9D3F6A0C4E8B2D7F1A5C9E3B6D"},
        {"cmd": 0, "field": 121, "text": "REDE\nCANCELAMENTO - VIA CLIENTE\nLOJA DEMONSTRACAO KESTROM\nCNPJ 12.345.678/0001-90\n{date_br} {time_br}\nDOC {nsu}  AUT 903817\nNSU ORIGINAL: {field:516}\nDATA ORIGINAL: {field:515}\nVALOR CANCELADO: R$ {field:146}"},
        {"cmd": 0, "field": 122, "text": "REDE\nCANCELAMENTO - VIA ESTABELECIMENTO\nLOJA DEMONSTRACAO KESTROM\nEC 0012345678  CUPOM {document}\n{date_br} {time_br}\nDOC {nsu}  AUT 903817\nNSU ORIGINAL: {field:516}\nDATA ORIGINAL: {field:515}\nVALOR CANCELADO: R$ {field:146}\nOPERADOR: {operator|-}", "goto": "end"},
        {"label": "nao_encontrada", "message": "Transacao nao encontrada", "final_status": 25},
        {"label": "ja_cancelada", "message": "Transacao ja cancelada", "final_status": 94}
      ]
    },
    "112": {
      "steps": [
        {"menu": "1:Reimpressao do ultimo comprovante;2:Reimpressao de comprovante especifico;", "branch": {"2": "especifico"}},
        {"cmd": 0, "field": 56, "text": "1"},
        {"cmd": 0, "field": 121, "text": "*** REIMPRESSAO ***\n{last:121|NENHUM COMPROVANTE A REIMPRIMIR}"},
        {"cmd": 0, "field": 122, "text": "*** REIMPRESSAO ***\n{last:122|NENHUM COMPROVANTE A REIMPRIMIR}", "goto": "end"},
        {"label": "especifico", "field": 516, "min": 1, "max": 12, "text": "Forneca o numero do documento a ser reimpresso"},
        {"field": 515, "min": 8, "max": 8, "text": "Forneca a data da transacao (DDMMAAAA)"},
        {"message": "Consultando comprovante..."},
        {"cmd": 0, "field": 56, "text": "1"},
        {"cmd": 0, "field": 121, "text": "*** REIMPRESSAO ***\nREDE - VIA CLIENTE\nLOJA DEMONSTRACAO KESTROM\nDOC {field:516}  DATA {field:515}\nCOMPROVANTE REIMPRESSO EM {date_br} {time_br}"},
        {"cmd": 0, "field": 122, "text": "*** REIMPRESSAO ***\nREDE - VIA ESTABELECIMENTO\nLOJA DEMONSTRACAO KESTROM\nDOC {field:516}  DATA {field:515}\nCOMPROVANTE REIMPRESSO EM {date_br} {time_br}"}
      ]
    },
    "113": {
      "steps": [
        {"field": 516, "min": 1, "max": 12, "text": "Forneca o numero do documento a ser reimpresso"},
        {"field": 515, "min": 8, "max": 8, "text": "Forneca a data da transacao (DDMMAAAA)"},
        {"message": "Consultando comprovante..."},
        {"cmd": 0, "field": 56, "text": "1"},
        {"cmd": 0, "field": 121, "text": "*** REIMPRESSAO ***\nREDE - VIA CLIENTE\nLOJA DEMONSTRACAO KESTROM\nDOC {field:516}  DATA {field:515}\nCOMPROVANTE REIMPRESSO EM {date_br} {time_br}"},
        {"cmd": 0, "field": 122, "text": "*** REIMPRESSAO ***\nREDE - VIA ESTABELECIMENTO\nLOJA DEMONSTRACAO KESTROM\nDOC {field:516}  DATA {field:515}\nCOMPROVANTE REIMPRESSO EM {date_br} {time_br}"}
      ]
    },
    "114": {
      "steps": [
        {"message": "Reimprimindo o ultimo comprovante..."},
        {"cmd": 0, "field": 56, "text": "1"},
        {"cmd": 0, "field": 121, "text": "*** REIMPRESSAO ***\n{last:121|NENHUM COMPROVANTE A REIMPRIMIR}"},
        {"cmd": 0, "field": 122, "text": "*** REIMPRESSAO ***\n{last:122|NENHUM COMPROVANTE A REIMPRIMIR}"}
      ]
    },
    "default": {"start_status": -3}
  }
})json";

}  // namespace

// The result is a view of a string with static storage, so it stays valid until the process ends
// and callers may keep it without copying. Every call returns the same text.
std::string_view DefaultScenarioJson() {
  // The lambda runs only on the first call. C++ makes any other thread that calls during that
  // first run wait for it, so the marks are replaced exactly once.
  static const std::string json = [] {
    // kJson is a view of a read-only literal, so it is copied into a std::string that replace can
    // change.
    std::string text(kJson);
    // Each pass searches from the start again, and each replace removes one mark, so the loop runs
    // once per mark. kJson holds two marks, which gives two passes and a text longer by twice the
    // difference between kCardOutcomes.size() and 13, the mark's length. The loop ends only
    // because kCardOutcomes itself holds no mark. Any other occurrence of the mark, even inside a
    // string value, would be replaced as well.
    for (size_t at; (at = text.find(kCardOutcomesMark)) != std::string::npos;) {
      // This swaps exactly the mark's bytes, leaving the indentation before it and the newline and
      // closing bracket after it in place.
      text.replace(at, kCardOutcomesMark.size(), kCardOutcomes);
    }
    // Returned by value, the built text initialises the static string directly.
    return text;
  }();
  // The view refers to the static string, not to a temporary, so it never dangles.
  return json;
}

}  // namespace kestrom::sim
