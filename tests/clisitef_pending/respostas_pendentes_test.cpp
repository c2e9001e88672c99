// The pending list's money totals, its payment groups and the payment value check.
#include <gtest/gtest.h>

#include <string>

#include "clisitef/zu_clisitef_clisitef.h"
#include "clisitef_pending/pendentes_fixture.h"

namespace kestrom::pendentes_test {
namespace {

// Total 100 minus 30 in cash minus the pending 50.00 leaves 20. Once the response has payment
// order 1, it no longer counts, so 100 - 30 = 70.
TEST_F(PendentesTest, SaldoRestanteCountsOnlyPaymentsNotYetOnThePrinter) {
  pendentes().SetValorTotalAPagar(Reais(100));
  pendentes().SetValorDinheiro(Reais(30));
  Aprovacao a;
  a.centavos = 5000;
  Pendente(a);
  EXPECT_EQ(pendentes().SaldoRestante(), Reais(20));
  pendentes()[0].SetOrdemPagamento(1);
  EXPECT_EQ(pendentes().SaldoRestante(), Reais(70));
}

TEST_F(PendentesTest, TotalsOfWithdrawalAndDiscount) {
  // 899-103 is the request value; a withdrawal (130) adds to ValorTotal and a discount (4029)
  // takes from it.
  auto resp = NovaAprovacao(Aprovacao{});
  // Both values are cents: the withdrawal is 10.00 and the discount is 2.50.
  resp->GravaInformacao(130, "1000");
  resp->GravaInformacao(4029, "250");
  // Needed so ValorTotal reflects the keys just written: 50.00 + 10.00 - 2.50 = 57.50.
  resp->ConteudoToProperty();
  ASSERT_EQ(resp->ValorTotal(), Reais(57.5));
  pendentes().Add(std::move(resp));
  pendentes().SetValorTotalAPagar(Reais(60));
  // TotalPago leaves out the withdrawal (57.50 - 10.00), and TotalDesconto reports the discount as
  // a negative amount.
  EXPECT_EQ(pendentes().TotalPago(), Reais(47.5));
  EXPECT_EQ(pendentes().TotalDesconto(), Reais(-2.5));
  // 60 - (57.50 - 10.00 + 2.50)
  EXPECT_EQ(pendentes().SaldoRestante(), Reais(10));
}

// Five responses form four groups keyed by index and payment order, and the two "01"/2 responses
// merge into 12.50. Groups are sorted by order first, so "03"/0 leads, and "01" precedes "02"
// within order 2.
TEST_F(PendentesTest, GroupsByIndexAndOrderSortedByOrder) {
  const struct {
    const char* indice;
    int32_t ordem;
    int64_t centavos;
  } respostas[] = {{"01", 2, 1000}, {"01", 1, 500}, {"01", 2, 250}, {"02", 2, 100}, {"03", 0, 7}};
  for (const auto& r : respostas) {
    Aprovacao a;
    a.indice_fpg = r.indice;
    a.ordem_pagamento = r.ordem;
    a.centavos = r.centavos;
    Pendente(a);
  }
  const TZuCliSiTefArrayGrupoRespostasPendentes grupos = zu().AgruparRespostasPendentes();
  ASSERT_EQ(grupos.size(), 4u);
  const struct {
    const char* indice;
    int32_t ordem;
    double total;
  } esperados[] = {{"03", 0, 0.07}, {"01", 1, 5}, {"01", 2, 12.5}, {"02", 2, 1}};
  for (size_t i = 0; i < grupos.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(grupos[i].IndiceFPG_ECF, esperados[i].indice);
    EXPECT_EQ(grupos[i].OrdemPagamento, esperados[i].ordem);
    EXPECT_EQ(grupos[i].Total, Reais(esperados[i].total));
  }
}

TEST_F(PendentesTest, PaymentValueCheck) {
  const struct {
    const char* nome;
    double valor;
    double troco_maximo;
    int maximo_cartoes;  // MultiplosCartoes with this limit when above 0
    int ja_pendentes;
    const char* erro;  // nullptr: accepted
  } casos[] = {
      {"rounds to zero", 0.004, 0, 0, 0, "Valor inválido"},
      {"negative", -1, 0, 0, 0, "Valor inválido"},
      {"half a cent", 0.006, 0, 0, 0, nullptr},
      {"change within the maximum", 60.00, 10, 0, 0, nullptr},
      {"change above the maximum", 60.01, 10, 0, 0,
       "Operação TEF permite Troco Máximo de R$ 10,00"},
      {"below the card limit", 10, 0, 2, 1, nullptr},
      {"card limit reached", 10, 0, 2, 2, "Multiplos Cartões Limitado a 2 operações."},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    pendentes().Clear();
    zu().SetMultiplosCartoes(caso.maximo_cartoes > 0);
    zu().SetNumeroMaximoCartoes(caso.maximo_cartoes);
    zu().SetTrocoMaximo(Reais(caso.troco_maximo));
    for (int i = 0; i < caso.ja_pendentes; ++i) {
      Aprovacao a;
      a.ordem_pagamento = 1;  // already on the printer: leaves SaldoRestante alone
      Pendente(a);
    }
    // SaldoAPagar is set to 1 beforehand, so an accepted value visibly replaces it with the amount
    // rounded to cents: 0.006 becomes 0.01. The change cases pay 60.00 or 60.01 against 50, giving
    // change of 10.00, which is accepted at the limit, or 10.01, which is rejected.
    pendentes().SetValorTotalAPagar(Reais(50));
    pendentes().SetSaldoAPagar(Reais(1));
    try {
      host_.Tef().VerificarValorPagamento(Reais(caso.valor));
      EXPECT_EQ(caso.erro, nullptr) << "accepted";
      EXPECT_EQ(pendentes().SaldoAPagar(), Currency::FromCents(Reais(caso.valor).ToCentsRounded()));
    } catch (const Exception& e) {
      ASSERT_NE(caso.erro, nullptr) << e.what();
      EXPECT_STREQ(e.what(), caso.erro);
    }
    // Checking a value never adds to the pending list, whether the value is accepted or not.
    EXPECT_EQ(pendentes().Count(), caso.ja_pendentes);
  }
}

}  // namespace
}  // namespace kestrom::pendentes_test
