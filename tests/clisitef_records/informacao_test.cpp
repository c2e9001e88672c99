/*
 * Tests TZuCliSiTefInformacao, the value of one key, read and written as text: amounts as whole
 * cents, integers, and dates, times and time stamps in fixed digit formats. Empty text stands for
 * zero or for no date. Readers that get text they cannot use return 0 or an empty TDateTime
 * instead of failing. Com builds a value from text so that each case can call one reader on it.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "clisitef/zu_clisitef_informacao.h"
#include "clisitef_records/relogio_fixo.h"

namespace kestrom {
namespace {

TZuCliSiTefInformacao Com(const AnsiString& texto) {
  TZuCliSiTefInformacao informacao;
  informacao.SetAsString(texto);
  return informacao;
}

// With a comma, the text is read as a decimal with dots as thousands separators; without one, the
// dot is dropped and the digits are cents, so "12.5" reads as 125 cents. Blanks are trimmed, and
// empty, blank or non-digit text reads as 0. "300000000000" shows that amounts beyond 32 bits are
// kept.
TEST(TZuCliSiTefInformacao, ReadsAmountsAsWholeCents) {
  const struct {
    const char* texto;
    double valor;
  } casos[] = {{"12,34", 12.34},
               {"1.234,56", 1234.56},
               {"12.5", 1.25},
               {"1250", 12.5},
               {" 005 ", 0.05},
               {"", 0},
               {"abc", 0},
               {" ", 0},
               {"-005", -0.05},
               {"12,3x", 0},
               {"300000000000", 3000000000.0}};
  for (const auto& c : casos) {
    EXPECT_DOUBLE_EQ(Com(c.texto).AsFloat(), c.valor) << '"' << c.texto << '"';
  }
}

// The amount is written as cents padded to at least three digits (0.05 → "005"). 12.345 rounds to
// 1235 cents, and 0.004 rounds to zero cents, which writes empty text just like 0 does.
TEST(TZuCliSiTefInformacao, WritesAmountsAsCentsOfAtLeastThreeDigits) {
  const struct {
    double valor;
    const char* texto;
  } casos[] = {{12.5, "1250"},  {0.05, "005"},       {0, ""},    {12.345, "1235"},
               {-0.05, "-005"}, {1234.56, "123456"}, {0.004, ""}};
  TZuCliSiTefInformacao informacao;
  for (const auto& c : casos) {
    informacao.SetAsFloat(c.valor);
    EXPECT_EQ(informacao.AsString(), c.texto) << c.valor;
  }
  // CentavosDe rounds a negative half away from zero (-12.345 → -1235). The INT64_MIN case expects
  // raw/100, which shows the raw value is in ten-thousandths and that the conversion does not
  // overflow.
  EXPECT_EQ(CentavosDe(Currency::FromDouble(-12.345)), -1235);
  EXPECT_EQ(CentavosDe(Currency::FromRaw(INT64_MIN)), -92233720368547758);
}

// Blanks around the number and a leading sign are accepted. Trailing characters, or a value past
// the 32-bit range (2147483648), give 0. Writing 0 gives empty text.
TEST(TZuCliSiTefInformacao, ReadsIntegers) {
  EXPECT_EQ(Com(" 42 ").AsInteger(), 42);
  EXPECT_EQ(Com("-7").AsInteger(), -7);
  EXPECT_EQ(Com("+7").AsInteger(), 7);
  EXPECT_EQ(Com("4x").AsInteger(), 0);
  EXPECT_EQ(Com("2147483648").AsInteger(), 0);
  TZuCliSiTefInformacao informacao;
  informacao.SetAsInteger(0);
  EXPECT_EQ(informacao.AsString(), "");
  informacao.SetAsInteger(-12);
  EXPECT_EQ(informacao.AsString(), "-12");
}

// The clock is fixed because AsTimeStamp has no year in its text. Dates are DDMMYYYY or
// DD/MM/YYYY, and times are HHMMSS or HH:MM:SS on TDateTime's zero day, 1899-12-30. An impossible
// day, 29/02 in a common year, too few digits, 24:00:00 or a month of 13 each give an empty
// TDateTime.
TEST(TZuCliSiTefInformacao, ReadsDatesTimesAndTimeStamps) {
  ComRelogio relogio(TDateTime::FromParts(2025, 6, 1, 10, 0));
  const struct {
    const char* texto;
    TDateTime (TZuCliSiTefInformacao::*leitor)() const;
    TDateTime esperado;
  } casos[] = {
      {"31122024", &TZuCliSiTefInformacao::AsDate, TDateTime::FromParts(2024, 12, 31)},
      {"31/12/2024", &TZuCliSiTefInformacao::AsDate, TDateTime::FromParts(2024, 12, 31)},
      {"32122024", &TZuCliSiTefInformacao::AsDate, TDateTime()},
      {"29022023", &TZuCliSiTefInformacao::AsDate, TDateTime()},
      {"3112202", &TZuCliSiTefInformacao::AsDate, TDateTime()},
      {"", &TZuCliSiTefInformacao::AsDate, TDateTime()},
      {" ", &TZuCliSiTefInformacao::AsDate, TDateTime()},
      {"235959", &TZuCliSiTefInformacao::AsTime, TDateTime::FromParts(1899, 12, 30, 23, 59, 59)},
      {"23:59:59", &TZuCliSiTefInformacao::AsTime, TDateTime::FromParts(1899, 12, 30, 23, 59, 59)},
      {"240000", &TZuCliSiTefInformacao::AsTime, TDateTime()},
      {"3112235959", &TZuCliSiTefInformacao::AsTimeStamp,
       TDateTime::FromParts(2025, 12, 31, 23, 59, 59)},
      {"2902120000", &TZuCliSiTefInformacao::AsTimeStamp, TDateTime()},  // 2025 has no 29/02
      {"20241231235959", &TZuCliSiTefInformacao::AsTimeStampSQL,
       TDateTime::FromParts(2024, 12, 31, 23, 59, 59)},
      {"2024-12-31 23:59:59", &TZuCliSiTefInformacao::AsTimeStampSQL,
       TDateTime::FromParts(2024, 12, 31, 23, 59, 59)},
      {"20241331235959", &TZuCliSiTefInformacao::AsTimeStampSQL, TDateTime()},
      {"202412312359", &TZuCliSiTefInformacao::AsTimeStampSQL, TDateTime()},
  };
  for (const auto& c : casos) {
    EXPECT_EQ((Com(c.texto).*c.leitor)(), c.esperado) << '"' << c.texto << '"';
  }
}

// The year of a time stamp comes from the clock when it is read. Under a 2024 clock, 29/02 is
// valid, while the same text under a 2025 clock fails, as the previous test shows.
TEST(TZuCliSiTefInformacao, TimeStampTakesTheYearOfTheClock) {
  const TZuCliSiTefInformacao informacao = Com("3112235959");
  {
    ComRelogio relogio(TDateTime::FromParts(2025, 1, 1, 0, 0, 1));
    EXPECT_EQ(informacao.AsTimeStamp(), TDateTime::FromParts(2025, 12, 31, 23, 59, 59));
  }
  {
    ComRelogio relogio(TDateTime::FromParts(2024, 3, 1));
    EXPECT_EQ(Com("2902080000").AsTimeStamp(), TDateTime::FromParts(2024, 2, 29, 8, 0));
  }
}

// Midnight of a real date still writes "000000". Only the empty TDateTime writes empty text, which
// each of the four writers checks after "x" has been set, so the empty write is seen to replace
// the old value.
TEST(TZuCliSiTefInformacao, WritesDatesAndTimesAndEmptyForZero) {
  const TDateTime momento = TDateTime::FromParts(2024, 3, 5, 7, 8, 9);
  TZuCliSiTefInformacao informacao;
  informacao.SetAsDate(momento);
  EXPECT_EQ(informacao.AsString(), "05032024");
  informacao.SetAsTime(momento);
  EXPECT_EQ(informacao.AsString(), "070809");
  informacao.SetAsTimeStamp(momento);
  EXPECT_EQ(informacao.AsString(), "0503070809");
  informacao.SetAsTimeStampSQL(momento);
  EXPECT_EQ(informacao.AsString(), "20240305070809");
  EXPECT_EQ(informacao.AsTimeStampSQL(), momento);
  informacao.SetAsTime(TDateTime::FromParts(2024, 3, 5));  // midnight of a real date
  EXPECT_EQ(informacao.AsString(), "000000");
  for (auto escritor :
       {&TZuCliSiTefInformacao::SetAsDate, &TZuCliSiTefInformacao::SetAsTime,
        &TZuCliSiTefInformacao::SetAsTimeStamp, &TZuCliSiTefInformacao::SetAsTimeStampSQL}) {
    informacao.SetAsString("x");
    (informacao.*escritor)(TDateTime());
    EXPECT_EQ(informacao.AsString(), "");
  }
}

}  // namespace
}  // namespace kestrom
