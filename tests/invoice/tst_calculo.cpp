// The item tax kernel and the header totals. Every expected number below was worked by hand from the
// formulas of the item computations (the working is in the comment of each row), never by the code under test.

#include "Nfe.Calculo.h"
#include "Nfe.Decimal.h"
#include "Quillon.Erro.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using TMapa = QVariantMap;

// Parses the text with doDeTexto, so every figure in this file reaches the code under test as an
// exact decimal and never passes through a double. Text that doDeTexto rejects throws EQuillon, as
// aritmeticaExata checks.
TDecimal D(const char *aTexto)
{
    return TDecimal::doDeTexto(QString::fromLatin1(aTexto));
}

// A product of the normal regime sold inside the state: ICMS 18 %, PIS 1.65 %, COFINS 7.6 %, no IPI,
// every percent-of-base 0 (the whole value). Rows override what they need.
TMapa ToProduto(const TMapa &aAlteracoes)
{
    // The keys are the column names that TProdutoCalculo::doDeMapa reads. The rates are written as
    // text, the same way the rows write their expected values.
    TMapa p { { u"ID_PRODUTO"_s, 7 }, { u"DESCRICAO"_s, u"PARAFUSO SEXTAVADO"_s }, { u"UND"_s, u"UN"_s },
        { u"UND_TRIBUTAVEL"_s, u"UN"_s }, { u"NCM"_s, u"73181500"_s }, { u"ORIGEM"_s, 0 }, { u"CST"_s, u"00"_s },
        { u"ID_CSTPIS"_s, u"01"_s }, { u"ID_CSTCOFINS"_s, u"01"_s }, { u"ID_CSTIPI"_s, u"53"_s },
        { u"VENDA_CFOP_DENTRO"_s, 5102 }, { u"VENDA_CFOP_FORA"_s, 6102 }, { u"DEVOL_CFOP_DENTRO"_s, 5202 },
        { u"DEVOL_CFOP_FORA"_s, 6202 }, { u"ICMS_ALIQUOTA"_s, u"18"_s }, { u"PIS_ALIQUOTA"_s, u"1.65"_s },
        { u"COFINS_ALIQUOTA"_s, u"7.6"_s }, { u"VL_UNITARIO"_s, u"9.99"_s } };
    // QVariantMap::insert replaces an existing key. So one override map can both change a default,
    // such as CST, and add a column the defaults lack, such as ICMSST_MVA.
    for (auto it = aAlteracoes.cbegin(); it != aAlteracoes.cend(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

// Takes the map by value and returns the changed copy. The shared constants, such as st and
// simples, stay as they are for the rows that follow.
TMapa ToCom(TMapa aMapa, const QString &aColuna, const QVariant &aValor)
{
    aMapa.insert(aColuna, aValor);
    return aMapa;
}

// Header: CRT, purpose, destination, freight position, issuer's Simples credit rate.
TCabecalhoCalculo ToCabecalho(int aCrt, int aFinalidade = 0, int aDestino = 0, int aFrete = 0, const char *aSn = "0")
{
    TCabecalhoCalculo c;
    c.CRT = aCrt;
    c.fFinalidadeNotaFiscal = aFinalidade;
    c.fDestinoOperacao = aDestino;
    c.fModalidadeFrete = aFrete;
    // The credit rate comes in as text, so a header rate such as "2.56" is exact. The Simples rows
    // read it back as SN_ALIQCREDITO.
    c.ALIQUOTA_SN = D(aSn);
    return c;
}

// A small IBPT table.
std::optional<TAliquotasIbpt> doConsultaIbpt(const QString &aNcm)
{
    // Only one NCM is known. Every other NCM, including the default 73181500 of ToProduto, yields
    // nullopt, and the "ibpt sem ncm na tabela" row expects VAPROXI_IMPOSTO 0 for it.
    if (aNcm != u"22030000"_s)
        return std::nullopt;
    // Worked on 10.05, the national rate gives 10.05 × 13.45 % = 1.351725, the imported rate 10.05
    // × 15.45 % = 1.552725, and the state rate 10.05 × 18 % = 1.809. These match the ibpt rows.
    return TAliquotasIbpt { D("13.45"), D("15.45"), D("18"), D("0") };
}

// The item after choosing the product, typing aEntradas and leaving a value field.
TItemNfeCalculo doCalculaItem(const TCabecalhoCalculo &aCabecalho, const TMapa &aProduto, const TMapa &aEntradas)
{
    // The order matters. Loading the product copies its values into the item, then the typed
    // entries are applied over them, so an entry such as ICMS_ALIQUOTA wins over the product's
    // rate. Only then is the value computed. No IBPT lookup is installed here, unlike in
    // casosDeImposto.
    TCalculoItemNfe calculo = TCalculoItemNfe::doNovoItem(aCabecalho);
    calculo.doCarregaProduto(TProdutoCalculo::doDeMapa(aProduto));
    calculo.Item().doAplicaMapa(aEntradas);
    calculo.doCalculaValorProduto();
    return calculo.Item();
}

// The 0.333 × 7.65 item used by the totals: sub-total R(2.54745) = 2.55; ICMS 7.65 % of 2.55 = 0.195075,
// R → 0.20 (0.75 of the last place is above one half); PIS T(0.042075) = 0.04; COFINS T(0.1938) = 0.19.
TItemNfeCalculo doItemEstranho(const TMapa &aAlteracoes = {})
{
    TMapa entradas { { u"QUANTIDADE"_s, u"0.333"_s }, { u"VL_UNITARIO"_s, u"7.65"_s },
        { u"ICMS_ALIQUOTA"_s, u"7.65"_s } };
    // Any alteration replaces the matching base entry before the item is computed.
    // totaisComValoresVariados relies on this to vary quantity, price and discount per item.
    for (auto it = aAlteracoes.cbegin(); it != aAlteracoes.cend(); ++it)
        entradas.insert(it.key(), it.value());
    return doCalculaItem(ToCabecalho(3), ToProduto({}), entradas);
}

} // namespace

// Registers the header type with the meta-type system. Without it, addColumn<TCabecalhoCalculo>
// and QFETCH could not carry the header through the data table.
Q_DECLARE_METATYPE(TCabecalhoCalculo)

class TstCalculo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs each private slot as a test. A slot ending in _data fills the rows that the slot
    // of the same name without the suffix then runs once per row.
    void arredondamentos_data();
    void arredondamentos();
    void aritmeticaExata();
    void casosDeImposto_data();
    void casosDeImposto();
    void devolucaoNaoRecalculaNosCampos();
    void devolucaoPredefineCodigo();
    void retidoNaoAcumula();
    void itemAbertoUsaNcmDoProduto();
    void difalBaseDuplaSemDestinoValido();
    void estadoCampos_data();
    void estadoCampos();
    void validacao_data();
    void validacao();
    void totaisIguaisASomaDosItens_data();
    void totaisIguaisASomaDosItens();
    void totaisComValoresVariados();
    void totalDaNotaSomaIpiESt();
    void zerarDescontos();
};

// Each row gives an input text and the expected results of rounding and of cutting to two places.
// Rounding is half to even: a discarded exact half goes toward the even kept digit.
void TstCalculo::arredondamentos_data()
{
    QTest::addColumn<QString>("valor");
    QTest::addColumn<QString>("arredondado");
    QTest::addColumn<QString>("truncado");
    QTest::newRow("acima da metade") << u"10.129"_s << u"10.13"_s << u"10.12"_s;
    QTest::newRow("curto") << u"10.1"_s << u"10.1"_s << u"10.1"_s;
    // 2.675 keeps the odd digit 7 and rounds up to 2.68. In the next row 2.665 keeps the even
    // digit 6 and stays at 2.66. Cutting drops the third place in both rows.
    QTest::newRow("metade, impar sobe") << u"2.675"_s << u"2.68"_s << u"2.67"_s;
    QTest::newRow("metade, par fica") << u"2.665"_s << u"2.66"_s << u"2.66"_s;
    // 0.5005 of the last place is within the tolerance of one half: kept digit 0 is even.
    QTest::newRow("tolerancia da metade") << u"100.105005"_s << u"100.1"_s << u"100.1"_s;
    // The discarded 0.498 of a cent is taken as below one half, so it stays at 100.1. In the next
    // row 0.502 is above one half and goes up to 100.11. The tolerance around one half therefore
    // covers 0.5005 but not 0.498 or 0.502.
    QTest::newRow("abaixo da tolerancia") << u"100.10498"_s << u"100.1"_s << u"100.1"_s;
    QTest::newRow("acima da tolerancia") << u"100.10502"_s << u"100.11"_s << u"100.1"_s;
    // Rounding works on the magnitude: 5.9994 becomes 6.00, then the sign is kept. Cutting goes
    // toward zero, giving −5.99 and not −6.
    QTest::newRow("negativo corta para zero") << u"-5.9994"_s << u"-6"_s << u"-5.99"_s;
    // Exponent notation is accepted. 0.00001 loses everything below the cent either way, giving 0.
    QTest::newRow("expoente pequeno") << u"1e-5"_s << u"0"_s << u"0"_s;
    // 1.2345678e3 is 1234.5678. Rounding gives 1234.57 because the discarded 0.78 of a cent is
    // above one half. Cutting gives 1234.56.
    QTest::newRow("expoente grande") << u"1.2345678e3"_s << u"1234.57"_s << u"1234.56"_s;
    // A comma is accepted as the decimal separator. 1.809 rounds to 1.81 and cuts to 1.80.
    QTest::newRow("virgula") << u"1,809"_s << u"1.81"_s << u"1.8"_s;
}

void TstCalculo::arredondamentos()
{
    QFETCH(QString, valor);
    QFETCH(QString, arredondado);
    QFETCH(QString, truncado);
    // The expected texts go through the same doDeTexto, so the checks compare decimals, not
    // strings.
    const TDecimal v = TDecimal::doDeTexto(valor);
    QCOMPARE(v.doArredonda(), TDecimal::doDeTexto(arredondado));
    QCOMPARE(v.doTrunca(), TDecimal::doDeTexto(truncado));
}

void TstCalculo::aritmeticaExata()
{
    // In binary floating point this sum is not exactly 0.3. Exact decimal addition gives it
    // exactly.
    QCOMPARE(D("0.1") + D("0.2"), D("0.3"));
    // 0.29 × 100 is 28.999999999999996 in binary floating point, which a cut turns into 28.99.
    QCOMPARE((D("0.29") * TDecimal(100)).doTrunca(), D("29"));
    // The same product built in double still has to cut to 29. So doDeDouble must give exactly 29
    // for 28.999999999999996 before doTrunca runs.
    QCOMPARE(TDecimal::doDeDouble(0.29 * 100).doTrunca(), D("29"));
    // doPercentual divides by 100, so 7.65 becomes 0.0765. The tax rows use this form when they
    // apply a percent rate.
    QCOMPARE(D("7.65").doPercentual(), D("0.0765"));
    // The second argument of doDivide is the number of decimal places kept.
    QCOMPARE(D("1").doDivide(D("3"), 4), D("0.3333"));
    // −2/3 is −0.666…. At two places it gives −0.66, so the division cuts toward zero; rounding
    // would give −0.67.
    QCOMPARE(D("-2").doDivide(D("3"), 2), D("-0.66"));
    // ToTexto(2) pads to the requested places. Without an argument, −0.05 keeps its sign and
    // leading zero.
    QCOMPARE(D("2.5").ToTexto(2), u"2.50"_s);
    QCOMPARE(D("-0.05").ToTexto(), u"-0.05"_s);
    // ToEscalado(2) returns the amount as an integer count of hundredths, 1234 here and not 1235.
    // totaisComValoresVariados compares totals in this form.
    QCOMPARE(D("12.345").ToEscalado(2), qint64(1234));
    QVERIFY(D("0.1") < D("0.10001"));
    // Dividing by a default TDecimal throws EQuillon instead of returning a value.
    QVERIFY_THROWS_EXCEPTION(EQuillon, D("1").doDivide(TDecimal(), 2));
    // A text with a stray letter is rejected as a whole, not parsed up to the letter.
    QVERIFY_THROWS_EXCEPTION(EQuillon, TDecimal::doDeTexto(u"12a"_s));
    // A null QVariant becomes the default TDecimal. casosDeImposto relies on this when a column is
    // missing from the item map.
    QCOMPARE(TDecimal::doDeVariant(QVariant()), TDecimal());
    // A double 0.1 becomes exactly 0.1 and not its longer binary expansion.
    QCOMPARE(TDecimal::doDeVariant(QVariant(0.1)), D("0.1"));
}

// The columns are: the header, the product overrides, the typed entries, the actions
// casosDeImposto runs in order, and the expected columns. Only the columns listed in a row's
// expected map are checked; every other column is free.
void TstCalculo::casosDeImposto_data()
{
    QTest::addColumn<TCabecalhoCalculo>("cabecalho");
    QTest::addColumn<TMapa>("produto");
    QTest::addColumn<TMapa>("entradas");
    QTest::addColumn<QStringList>("acoes");
    QTest::addColumn<TMapa>("esperado");

    // The usual action list: a single doCalculaValorProduto, as when the user leaves a value
    // field.
    const QStringList valor { u"valor"_s };

    // 3 × 3.35 = 10.05; ICMS 18 % = 1.809, rounded 1.81; the same 1.809 as PIS (rate 18) is cut to 1.80;
    // COFINS T(0.7638) = 0.76.
    QTest::newRow("icms arredonda, pis trunca")
        << ToCabecalho(3) << ToProduto({ { u"PIS_ALIQUOTA"_s, u"18"_s } })
        << TMapa { { u"QUANTIDADE"_s, 3 }, { u"VL_UNITARIO"_s, u"3.35"_s } } << valor
        << TMapa { { u"SUB_TOTAL"_s, u"10.05"_s }, { u"VL_TOTAL"_s, u"10.05"_s }, { u"ICMS_VBASE"_s, u"10.05"_s },
               { u"ICMS_VIMPOSTO"_s, u"1.81"_s }, { u"PIS_VBASE"_s, u"10.05"_s }, { u"PIS_VIMPOSTO"_s, u"1.80"_s },
               { u"COFINS_VBASE"_s, u"10.05"_s }, { u"COFINS_VIMPOSTO"_s, u"0.76"_s }, { u"CFOP"_s, 5102 } };

    // Deferral 33.33 % of an ICMS of 18.00: T(5.9994) = 5.99 deferred, 12.01 kept.
    QTest::newRow("diferimento") << ToCabecalho(3) << ToProduto({ { u"CST"_s, u"51"_s } })
                                 << TMapa { { u"QUANTIDADE"_s, 1 }, { u"VL_UNITARIO"_s, 100 },
                                        { u"ALIQUOTA_ICMS_DIFERIMENTO"_s, u"33.33"_s } }
                                 << valor
                                 << TMapa { { u"ICMS_VBASE"_s, u"100"_s },
                                        { u"VIMPOSTO_ICMS_DIFERIMENTO"_s, u"5.99"_s },
                                        { u"ICMS_VIMPOSTO"_s, u"12.01"_s } };

    // Reduction 33.33 % of 1.5 × 100.10 = 150.15: 150.15 − 50.044995 = 100.105005, whose discarded 0.5005
    // of a cent is one half within the tolerance → 100.10 (even); ICMS R(18.018) = 18.02. PIS and COFINS
    // are not reduced: T(2.477475) = 2.47, T(11.4114) = 11.41.
    QTest::newRow("reducao de base") << ToCabecalho(3)
                                     << ToProduto({ { u"CST"_s, u"20"_s }, { u"REDUCAO_BC_ICMS"_s, u"33.33"_s } })
                                     << TMapa { { u"QUANTIDADE"_s, u"1.5"_s }, { u"VL_UNITARIO"_s, u"100.10"_s } }
                                     << valor
                                     << TMapa { { u"SUB_TOTAL"_s, u"150.15"_s }, { u"ICMS_VBASE"_s, u"100.10"_s },
                                            { u"ICMS_VIMPOSTO"_s, u"18.02"_s }, { u"PIS_VIMPOSTO"_s, u"2.47"_s },
                                            { u"COFINS_VIMPOSTO"_s, u"11.41"_s } };

    // ICMS base 60 % of the goods: T(33.33 × 3 × 0.6) = T(59.994) = 59.99; ICMS R(10.7982) = 10.80.
    QTest::newRow("percentual de base do icms")
        << ToCabecalho(3) << ToProduto({ { u"ICMS_BASE"_s, 60 } })
        << TMapa { { u"QUANTIDADE"_s, 3 }, { u"VL_UNITARIO"_s, u"33.33"_s } } << valor
        << TMapa { { u"ICMS_VBASE"_s, u"59.99"_s }, { u"ICMS_VIMPOSTO"_s, u"10.80"_s } };

    // CST 10 with ST on the whole value, MVA 40, ST rate 18 and own ICMS 12. The ST rows below
    // reuse it, changing one field through ToProduto, ToCom or the entries.
    const TMapa st { { u"CST"_s, u"10"_s }, { u"ICMSST_BASE"_s, 100 }, { u"ICMSST_MVA"_s, 40 },
        { u"ICMSST_ALIQUOTA"_s, 18 }, { u"ICMS_ALIQUOTA"_s, 12 } };
    // One unit at 100, giving a round 100.00 sub-total that the ST and CFOP rows work on.
    const TMapa cem { { u"QUANTIDADE"_s, 1 }, { u"VL_UNITARIO"_s, 100 } };
    // ST base 100 × 1.40 = 140.00; 25.20 − own ICMS 12.00 = 13.20.
    QTest::newRow("st com mva") << ToCabecalho(3) << ToProduto(st) << cem << valor
                                << TMapa { { u"ICMSST_VBASE"_s, u"140"_s }, { u"ICMSST_VIMPOSTO"_s, u"13.20"_s },
                                       { u"ICMS_VIMPOSTO"_s, u"12"_s } };
    // No own ICMS rate: the deduction takes the ST rate, 25.20 − 18.00 = 7.20.
    QTest::newRow("st sem aliquota propria")
        << ToCabecalho(3) << ToProduto(st)
        << TMapa { { u"QUANTIDADE"_s, 1 }, { u"VL_UNITARIO"_s, 100 }, { u"ICMS_ALIQUOTA"_s, 0 } } << valor
        << TMapa { { u"ICMSST_VBASE"_s, u"140"_s }, { u"ICMSST_VIMPOSTO"_s, u"7.20"_s }, { u"ICMS_VBASE"_s, 0 },
               { u"ICMS_VIMPOSTO"_s, 0 } };
    // A typed MVA of 0 leaves both ST fields at zero. It does not produce a base of 100 and an ST
    // of 18 − 12 = 6. So a zero MVA means no ST here.
    QTest::newRow("st sem mva") << ToCabecalho(3) << ToProduto(st)
                                << TMapa { { u"QUANTIDADE"_s, 1 }, { u"VL_UNITARIO"_s, 100 }, { u"ICMSST_MVA"_s, 0 } }
                                << valor << TMapa { { u"ICMSST_VBASE"_s, 0 }, { u"ICMSST_VIMPOSTO"_s, 0 } };
    // An ST base percent of 0 also gives no ST. This differs from ICMS_BASE, where 0 in the
    // ToProduto defaults stands for the whole value.
    QTest::newRow("st sem percentual de base no produto")
        << ToCabecalho(3) << ToProduto(ToCom(st, u"ICMSST_BASE"_s, 0)) << cem << valor
        << TMapa { { u"ICMSST_VBASE"_s, 0 }, { u"ICMSST_VIMPOSTO"_s, 0 } };
    // 2 × 33.33 = 66.66; ST base 66.66 × 1.355 = 90.3243, reduced 10 % and cut: T(81.29187) = 81.29;
    // T(81.29 × 0.18) = 14.63; own ICMS cut T(7.9992) = 7.99 → 6.64, while the ICMS itself is R → 8.00.
    QTest::newRow("st com reducao") << ToCabecalho(3)
                                    << ToProduto({ { u"CST"_s, u"70"_s }, { u"ICMSST_BASE"_s, 100 },
                                           { u"ICMSST_MVA"_s, u"35.5"_s }, { u"ICMSST_ALIQUOTA"_s, 18 },
                                           { u"ICMS_ALIQUOTA"_s, 12 }, { u"REDUCAO_BC_ICMS_ST"_s, 10 } })
                                    << TMapa { { u"QUANTIDADE"_s, 2 }, { u"VL_UNITARIO"_s, u"33.33"_s } } << valor
                                    << TMapa { { u"ICMSST_VBASE"_s, u"81.29"_s }, { u"ICMSST_VIMPOSTO"_s, u"6.64"_s },
                                           { u"ICMS_VIMPOSTO"_s, u"8"_s } };
    // ST base 50 % of 110.00 = 55.00; 6.60 − 18.00 would be negative: nothing is due by substitution.
    QTest::newRow("st menor que o proprio")
        << ToCabecalho(3)
        << ToProduto({ { u"CST"_s, u"10"_s }, { u"ICMSST_BASE"_s, 50 }, { u"ICMSST_MVA"_s, 10 },
               { u"ICMSST_ALIQUOTA"_s, 12 } })
        << cem << valor << TMapa { { u"ICMSST_VBASE"_s, u"55"_s }, { u"ICMSST_VIMPOSTO"_s, 0 } };
    // Leaving an ST field recomputes only the ST: MVA typed 50 → base 150.00, 27.00 − 12.00 = 15.00.
    QTest::newRow("st ao sair do campo") << ToCabecalho(3) << ToProduto(st) << cem
                                         << QStringList { u"valor"_s, u"mva50"_s }
                                         << TMapa { { u"ICMSST_VBASE"_s, u"150"_s },
                                                { u"ICMSST_VIMPOSTO"_s, u"15"_s } };

    // IPI 10 % on 10 × 12.50 = 125.00 → 12.50; in the ICMS base: T(125 + 12.50) = 137.50 → ICMS 24.75.
    const TMapa ipi { { u"IPI_ALIQUOTA"_s, 10 }, { u"ID_CSTIPI"_s, u"50"_s } };
    // 10 × 12.50 = 125.00, shared by both IPI rows.
    const TMapa dez { { u"QUANTIDADE"_s, 10 }, { u"VL_UNITARIO"_s, u"12.5"_s } };
    // Without INCIDE_IPI_NO_ICMS the ICMS base stays at the goods value: 125.00 × 18 % = 22.50.
    QTest::newRow("ipi fora da base do icms") << ToCabecalho(3) << ToProduto(ipi) << dez << valor
                                              << TMapa { { u"IPI_VBASE"_s, u"125"_s }, { u"IPI_VIMPOSTO"_s, u"12.5"_s },
                                                     { u"ICMS_VBASE"_s, u"125"_s }, { u"ICMS_VIMPOSTO"_s, u"22.5"_s } };
    QTest::newRow("ipi na base do icms") << ToCabecalho(3) << ToProduto(ipi)
                                         << TMapa { { u"QUANTIDADE"_s, 10 }, { u"VL_UNITARIO"_s, u"12.5"_s },
                                                { u"INCIDE_IPI_NO_ICMS"_s, 1 } }
                                         << valor
                                         << TMapa { { u"IPI_VIMPOSTO"_s, u"12.5"_s }, { u"ICMS_VBASE"_s, u"137.5"_s },
                                                { u"ICMS_VIMPOSTO"_s, u"24.75"_s } };
    // IPI base 50 %: T(62.50); IPI 6.25. Discount and freight do not enter the IPI base.
    QTest::newRow("ipi com percentual de base")
        << ToCabecalho(3) << ToProduto({ { u"IPI_ALIQUOTA"_s, 10 }, { u"IPI_BASE"_s, 50 } })
        << TMapa { { u"QUANTIDADE"_s, 10 }, { u"VL_UNITARIO"_s, u"12.5"_s }, { u"VL_DESCONTO"_s, 5 },
               { u"VL_FRETE"_s, 8 } }
        << valor << TMapa { { u"IPI_VBASE"_s, u"62.5"_s }, { u"IPI_VIMPOSTO"_s, u"6.25"_s } };

    // Freight 10, insurance 5, other 2.50, discount 7.50 on 100.00: total 110.00; ICMS base
    // T(92.50 + 17.50) = 110.00 → 19.80; PIS base 110.00 (the expenses once) → T(1.815) = 1.81;
    // COFINS T(8.36) = 8.36.
    const TMapa despesas { { u"QUANTIDADE"_s, 1 }, { u"VL_UNITARIO"_s, 100 }, { u"VL_FRETE"_s, 10 },
        { u"VL_SEGURO"_s, 5 }, { u"VL_OUTROS"_s, u"2.5"_s }, { u"VL_DESCONTO"_s, u"7.5"_s } };
    QTest::newRow("despesas e desconto") << ToCabecalho(3) << ToProduto({}) << despesas << valor
                                         << TMapa { { u"VL_TOTAL"_s, u"110"_s }, { u"ICMS_VBASE"_s, u"110"_s },
                                                { u"ICMS_VIMPOSTO"_s, u"19.8"_s }, { u"PIS_VBASE"_s, u"110"_s },
                                                { u"PIS_VIMPOSTO"_s, u"1.81"_s }, { u"COFINS_VIMPOSTO"_s, u"8.36"_s } };
    // PIS base 60 % of the goods plus the expenses whole: (110 − 17.50) × 0.6 + 17.50 = 73.00 → T(1.2045).
    QTest::newRow("percentual de base do pis")
        << ToCabecalho(3) << ToProduto({ { u"PIS_BASE"_s, 60 } }) << despesas << valor
        << TMapa { { u"PIS_VBASE"_s, u"73"_s }, { u"PIS_VIMPOSTO"_s, u"1.20"_s }, { u"COFINS_VBASE"_s, u"110"_s } };
    // Freight 10 paid by the recipient: not part of the PIS/COFINS base (110 − 10 = 100 → 1.65, 7.60); the
    // ICMS base keeps it (110 → 19.80).
    QTest::newRow("frete do destinatario")
        << ToCabecalho(3, 0, 0, 1) << ToProduto({})
        << TMapa { { u"QUANTIDADE"_s, 1 }, { u"VL_UNITARIO"_s, 100 }, { u"VL_FRETE"_s, 10 } } << valor
        << TMapa { { u"VL_TOTAL"_s, u"110"_s }, { u"PIS_VBASE"_s, u"100"_s }, { u"PIS_VIMPOSTO"_s, u"1.65"_s },
               { u"COFINS_VIMPOSTO"_s, u"7.6"_s }, { u"ICMS_VBASE"_s, u"110"_s } };

    // Simples Nacional, CSOSN 101, issuer credit 2.56 %: 7 × 19.99 = 139.93; T(3.582208) = 3.58.
    const TMapa simples { { u"CST"_s, u"101"_s }, { u"ICMS_ALIQUOTA"_s, 0 }, { u"PIS_ALIQUOTA"_s, 0 },
        { u"COFINS_ALIQUOTA"_s, 0 }, { u"ID_CSTPIS"_s, u"49"_s }, { u"ID_CSTCOFINS"_s, u"49"_s } };
    // CRT 1, with every ICMS, PIS and COFINS rate zero in the product, so those amounts stay 0.
    // The credit rate is taken from the header's 2.56.
    QTest::newRow("simples credito 101") << ToCabecalho(1, 0, 0, 0, "2.56") << ToProduto(simples)
                                         << TMapa { { u"QUANTIDADE"_s, 7 }, { u"VL_UNITARIO"_s, u"19.99"_s } } << valor
                                         << TMapa { { u"SN_ALIQCREDITO"_s, u"2.56"_s }, { u"SN_VBASE"_s, u"139.93"_s },
                                                { u"SN_VCREDITO"_s, u"3.58"_s }, { u"ICMS_VIMPOSTO"_s, 0 },
                                                { u"PIS_VIMPOSTO"_s, 0 } };
    // CRT 4 with CSOSN 102. Even though the header carries a rate of 2.56, all three credit fields
    // stay 0.
    QTest::newRow("simples 102 sem credito")
        << ToCabecalho(4, 0, 0, 0, "2.56") << ToProduto(ToCom(simples, u"CST"_s, u"102"_s))
        << TMapa { { u"QUANTIDADE"_s, 7 }, { u"VL_UNITARIO"_s, u"19.99"_s } } << valor
        << TMapa { { u"SN_ALIQCREDITO"_s, 0 }, { u"SN_VBASE"_s, 0 }, { u"SN_VCREDITO"_s, 0 } };
    // CSOSN 900 with ICMS typed 12 % and a credit 1.25 %: 10.05 → ICMS R(1.206) = 1.21, credit T(0.125625).
    QTest::newRow("csosn 900") << ToCabecalho(1, 0, 0, 0, "2.56") << ToProduto({ { u"CST"_s, u"900"_s } })
                               << TMapa { { u"QUANTIDADE"_s, 3 }, { u"VL_UNITARIO"_s, u"3.35"_s },
                                      { u"ICMS_ALIQUOTA"_s, 12 }, { u"SN_ALIQCREDITO"_s, u"1.25"_s } }
                               << valor
                               << TMapa { { u"ICMS_VBASE"_s, u"10.05"_s }, { u"ICMS_VIMPOSTO"_s, u"1.21"_s },
                                      { u"SN_VCREDITO"_s, u"0.12"_s } };

    // Complementary: the typed bases stand; ICMS is cut, T(5.9994) = 5.99; PIS T(0.549945) = 0.54.
    QTest::newRow("complementar") << ToCabecalho(3, 1) << ToProduto({})
                                  << TMapa { { u"QUANTIDADE"_s, 0 }, { u"VL_UNITARIO"_s, 0 },
                                         { u"ICMS_VBASE"_s, u"33.33"_s }, { u"PIS_VBASE"_s, u"33.33"_s } }
                                  << valor
                                  << TMapa { { u"VL_TOTAL"_s, 0 }, { u"ICMS_VBASE"_s, u"33.33"_s },
                                         { u"ICMS_VIMPOSTO"_s, u"5.99"_s }, { u"PIS_VBASE"_s, u"33.33"_s },
                                         { u"PIS_VIMPOSTO"_s, u"0.54"_s }, { u"COFINS_VIMPOSTO"_s, 0 } };

    // Return to another state: return CFOP, no rate from the product; the typed 12 % is recomputed by the
    // full recalculation: 2 × 50 = 100 → 12.00.
    QTest::newRow("devolucao") << ToCabecalho(3, 3, 1) << ToProduto({})
                               << TMapa { { u"QUANTIDADE"_s, 2 }, { u"VL_UNITARIO"_s, 50 }, { u"ICMS_ALIQUOTA"_s, 12 } }
                               << valor
                               << TMapa { { u"CFOP"_s, 6202 }, { u"ICMS_VIMPOSTO"_s, u"12"_s },
                                      { u"PIS_ALIQUOTA"_s, 0 }, { u"PIS_VIMPOSTO"_s, 0 } };
    // A sale with destination 2 takes VENDA_CFOP_FORA (6102) and keeps the product's 18 % rate.
    QTest::newRow("venda fora do estado") << ToCabecalho(3, 0, 2) << ToProduto({}) << cem << valor
                                          << TMapa { { u"CFOP"_s, 6102 }, { u"ICMS_ALIQUOTA"_s, 18 } };

    // Difal single base: 3 × 33.33 = 99.99; d = R(17.49825) = 17.50; g = R(17.50 − 6.9993) = 10.50.
    const TMapa partilha { { u"QUANTIDADE"_s, 3 }, { u"VL_UNITARIO"_s, u"33.33"_s }, { u"V_BC_UF_DEST"_s, u"99.99"_s },
        { u"P_ICMS_UF_DEST"_s, u"17.5"_s }, { u"P_ICMS_INTER"_s, 7 }, { u"P_ICMS_INTER_PART"_s, 100 } };
    // The value is computed first, then the single-base difal. P_ICMS_INTER_PART 100 sends the
    // whole share to the destination, so V_ICMS_UF_REMET stays 0.
    QTest::newRow("difal base simples") << ToCabecalho(3, 0, 1) << ToProduto({ { u"ICMS_ALIQUOTA"_s, 7 } }) << partilha
                                        << QStringList { u"valor"_s, u"difal"_s }
                                        << TMapa { { u"V_ICMS_UF_DEST"_s, u"10.5"_s }, { u"V_ICMS_UF_REMET"_s, 0 } };
    // Double base: i = R(6.9993) = 7.00; b2 = R(92.99 / 0.825 = 112.71515…) = 112.72;
    // R(19.726) − 7.00 = 12.73.
    QTest::newRow("difal base dupla") << ToCabecalho(3, 0, 1) << ToProduto({ { u"ICMS_ALIQUOTA"_s, 7 } }) << partilha
                                      << QStringList { u"valor"_s, u"difal_dupla"_s }
                                      << TMapa { { u"V_ICMS_UF_DEST"_s, u"12.73"_s }, { u"V_ICMS_UF_REMET"_s, 0 },
                                             { u"V_BC_UF_DEST"_s, u"99.99"_s } };
    // Destination rate below the interstate one: d = 40, g = −80 → nothing to the destination.
    QTest::newRow("difal negativo") << ToCabecalho(3, 0, 1) << ToProduto({})
                                    << TMapa { { u"QUANTIDADE"_s, 1 }, { u"VL_UNITARIO"_s, 1000 },
                                           { u"V_BC_UF_DEST"_s, 1000 }, { u"P_ICMS_UF_DEST"_s, 4 },
                                           { u"P_ICMS_INTER"_s, 12 }, { u"P_ICMS_INTER_PART"_s, 100 } }
                                    << QStringList { u"valor"_s, u"difal"_s } << TMapa { { u"V_ICMS_UF_DEST"_s, 0 } };

    // FCP 2 % of 10.05 = 0.201 → 0.20.
    QTest::newRow("fcp") << ToCabecalho(3) << ToProduto({ { u"FCP_ALIQUOTA"_s, 2 } })
                         << TMapa { { u"QUANTIDADE"_s, 3 }, { u"VL_UNITARIO"_s, u"3.35"_s } } << valor
                         << TMapa { { u"FCP_VBASE"_s, u"10.05"_s }, { u"FCP_VIMPOSTO"_s, u"0.2"_s } };

    // Approximate tax on 10.05: national R(1.351725) = 1.35 + state R(1.809) = 1.81 → 3.16; imported origin
    // R(1.552725) = 1.55 → 3.36; an NCM missing from the table → 0.
    const TMapa cerveja { { u"NCM"_s, u"22030000"_s } };
    // 3 × 3.35 = 10.05, the base the three IBPT rows work on.
    const TMapa dezcinco { { u"QUANTIDADE"_s, 3 }, { u"VL_UNITARIO"_s, u"3.35"_s } };
    // ORIGEM 0 from the ToProduto defaults selects the national rate.
    QTest::newRow("ibpt nacional") << ToCabecalho(3) << ToProduto(cerveja) << dezcinco << valor
                                   << TMapa { { u"VAPROXI_IMPOSTO"_s, u"3.16"_s } };
    // ORIGEM 1 switches to the imported rate while the state part stays at 1.81: 1.55 + 1.81 =
    // 3.36.
    QTest::newRow("ibpt importado") << ToCabecalho(3) << ToProduto({ { u"NCM"_s, u"22030000"_s }, { u"ORIGEM"_s, 1 } })
                                    << dezcinco << valor << TMapa { { u"VAPROXI_IMPOSTO"_s, u"3.36"_s } };
    // The default NCM 73181500 is absent from doConsultaIbpt, so no rate applies.
    QTest::newRow("ibpt sem ncm na tabela")
        << ToCabecalho(3) << ToProduto({}) << dezcinco << valor << TMapa { { u"VAPROXI_IMPOSTO"_s, 0 } };

    // Withheld ST per unit × 0.333: R(0.40959) = 0.41, R(0.07326) = 0.07, R(0.04995) = 0.05.
    QTest::newRow("st retido") << ToCabecalho(3)
                               << ToProduto({ { u"CST"_s, u"60"_s }, { u"ICMSST_RETVALOR_BASE"_s, u"1.23"_s },
                                      { u"ICMSST_RETIDO_ANTERIORMENTE"_s, u"0.22"_s },
                                      { u"ICMSST_SUBSTITUTO"_s, u"0.15"_s }, { u"ICMSST_RETALIQUOTA"_s, 18 } })
                               << TMapa { { u"QUANTIDADE"_s, u"0.333"_s }, { u"VL_UNITARIO"_s, 10 } } << valor
                               << TMapa { { u"ICMSST_RETVALOR_BASE"_s, u"0.41"_s },
                                      { u"ICMSSTRET_RETIDO_ANTERIORMENTE"_s, u"0.07"_s },
                                      { u"ICMSSTRET_SUBSTITUTO"_s, u"0.05"_s }, { u"ICMSSTRET_ALIQUOTA"_s, 18 } };

    // A PIS rate taken away after a computation takes the amount with it.
    QTest::newRow("pis sem aliquota zera o valor")
        << ToCabecalho(3) << ToProduto({}) << cem << QStringList { u"valor"_s, u"pis0"_s }
        << TMapa { { u"PIS_VIMPOSTO"_s, 0 } };
}

void TstCalculo::casosDeImposto()
{
    QFETCH(TCabecalhoCalculo, cabecalho);
    QFETCH(TMapa, produto);
    QFETCH(TMapa, entradas);
    QFETCH(QStringList, acoes);
    QFETCH(TMapa, esperado);

    TCalculoItemNfe calculo = TCalculoItemNfe::doNovoItem(cabecalho);
    // Installs the small table so the ibpt rows find rates. itemAbertoUsaNcmDoProduto installs the
    // same one.
    calculo.setConsultaIbpt(&doConsultaIbpt);
    calculo.doCarregaProduto(TProdutoCalculo::doDeMapa(produto));
    // The entries go on after the product, so a typed field overrides the value the product copied
    // into the item.
    calculo.Item().doAplicaMapa(entradas);
    // The actions run in the listed order. "mva50" and "pis0" stand for editing one field and
    // leaving it. Each calls only its own handler, so the other amounts keep what the previous
    // "valor" computed.
    for (const QString &acao : acoes) {
        if (acao == u"mva50") {
            calculo.Item().ICMSST_MVA = 50;
            calculo.doAoAlterarIcmsST();
        } else if (acao == u"pis0") {
            calculo.Item().PIS_ALIQUOTA = 0;
            calculo.doAoAlterarPIS();
        } else if (acao == u"valor") {
            calculo.doCalculaValorProduto();
        } else if (acao == u"difal") {
            calculo.doCalculaDilfalBaseSimples();
        } else if (acao == u"difal_dupla") {
            calculo.doCalculaDilfalBaseDupla();
        } else {
            // An unknown action name fails the row instead of being skipped silently.
            QFAIL("unknown action");
        }
    }
    const TItemNfeCalculo &item = calculo.Item();
    for (auto it = esperado.cbegin(); it != esperado.cend(); ++it) {
        const QVariant obtido = item.ToMapa().value(it.key());
        // CFOP is a code, so it is compared as an int and not parsed as an amount.
        if (it.key() == u"CFOP") {
            QCOMPARE(obtido.toInt(), it.value().toInt());
            continue;
        }
        // Both sides go through doDeVariant, so an expected int 0 or text "12" is compared with
        // the computed decimal by value.
        const TDecimal valor = TDecimal::doDeVariant(obtido);
        const TDecimal previsto = TDecimal::doDeVariant(it.value());
        // QFAIL with a built message names the failing column, which a bare QCOMPARE of two
        // decimals would not show.
        if (valor != previsto)
            QFAIL(qPrintable(u"%1: %2, expected %3"_s.arg(it.key(), valor.ToTexto(), previsto.ToTexto())));
    }
}

void TstCalculo::devolucaoNaoRecalculaNosCampos()
{
    TItemNfeCalculo anterior = TItemNfeCalculo::doNovo();
    anterior.ICMS_ALIQUOTA = 4;
    anterior.PIS_ALIQUOTA = D("0.65");
    // The item starts with rates typed before any product was chosen. The header is a return
    // (purpose 3) with destination 0.
    TCalculoItemNfe calculo(ToCabecalho(3, 3, 0), anterior);
    calculo.doCarregaProduto(TProdutoCalculo::doDeMapa(ToProduto({})));
    // The rates typed before the product was chosen stay; the CFOP is the return one inside the state.
    QCOMPARE(calculo.Item().ICMS_ALIQUOTA, TDecimal(4));
    QCOMPARE(calculo.Item().PIS_ALIQUOTA, D("0.65"));
    // 5202 is the product's DEVOL_CFOP_DENTRO.
    QCOMPARE(calculo.Item().CFOP, 5202);
    calculo.Item().QUANTIDADE = 1;
    calculo.Item().VL_UNITARIO = 100;
    calculo.doCalculaValorProduto();
    // The full value calculation still runs on a return: 100 × 4 % = 4.
    QCOMPARE(calculo.Item().ICMS_VIMPOSTO, TDecimal(4));
    // On a return the ICMS and ST fields are typed: leaving them computes nothing.
    calculo.Item().ICMS_ALIQUOTA = 18;
    calculo.Item().ICMS_VIMPOSTO = D("3.33");
    calculo.doAoAlterarIcms();
    calculo.doAoAlterarIcmsST();
    // The stored 3.33 survives both handlers. The typed 18 % would otherwise give 18.00 on 100.
    QCOMPARE(calculo.Item().ICMS_VIMPOSTO, D("3.33"));
}

void TstCalculo::devolucaoPredefineCodigo()
{
    // Items from doNovo start with an empty CST (the last case checks this). On a return, CRT 3
    // presets 90 and CRT 1 presets CSOSN 900.
    TCalculoItemNfe normal(ToCabecalho(3, 3), TItemNfeCalculo::doNovo());
    normal.doAjustaCampoDevolucao();
    QCOMPARE(normal.Item().CST, u"90"_s);
    TCalculoItemNfe simples(ToCabecalho(1, 3), TItemNfeCalculo::doNovo());
    simples.doAjustaCampoDevolucao();
    QCOMPARE(simples.Item().CST, u"900"_s);
    TCalculoItemNfe venda(ToCabecalho(1, 0), TItemNfeCalculo::doNovo());
    venda.doAjustaCampoDevolucao();
    // On a sale (purpose 0) the adjustment leaves the code untouched.
    QVERIFY(venda.Item().CST.isEmpty());
}

void TstCalculo::retidoNaoAcumula()
{
    const TMapa produto = ToProduto({ { u"ICMSST_RETVALOR_BASE"_s, u"1.23"_s } });
    TCalculoItemNfe calculo = TCalculoItemNfe::doNovoItem(ToCabecalho(3));
    calculo.doCarregaProduto(TProdutoCalculo::doDeMapa(produto));
    // The product copies its per-unit value; each recalculation multiplies that, never the item's own.
    QCOMPARE(calculo.Item().ICMSST_RETVALOR_BASE, D("1.23"));
    calculo.Item().QUANTIDADE = 3;
    calculo.doCalculaValorProduto();
    // 1.23 × 3 = 3.69.
    QCOMPARE(calculo.Item().ICMSST_RETVALOR_BASE, D("3.69"));
    calculo.doCalculaValorProduto();
    // A second run stays at 3.69 and does not give 3.69 × 3 = 11.07. So the per-unit value is kept
    // apart from the item's field.
    QCOMPARE(calculo.Item().ICMSST_RETVALOR_BASE, D("3.69"));
}

void TstCalculo::itemAbertoUsaNcmDoProduto()
{
    TItemNfeCalculo armazenado = TItemNfeCalculo::doNovo();
    armazenado.QUANTIDADE = 3;
    armazenado.VL_UNITARIO = D("3.35");
    armazenado.ORIGEM = 0;
    TCalculoItemNfe calculo(ToCabecalho(3), armazenado);
    calculo.setConsultaIbpt(&doConsultaIbpt);
    // doCarregaProdutoDoItem keeps the stored quantity and price. The expected 3.16 is the IBPT on
    // 3 × 3.35 = 10.05, not on the product's 9.99, while the NCM used for the lookup comes from
    // the product.
    calculo.doCarregaProdutoDoItem(TProdutoCalculo::doDeMapa(ToProduto({ { u"NCM"_s, u"22030000"_s } })));
    calculo.doCalculaValorProduto();
    QCOMPARE(calculo.Item().VAPROXI_IMPOSTO, D("3.16"));
}

void TstCalculo::difalBaseDuplaSemDestinoValido()
{
    TCalculoItemNfe calculo = TCalculoItemNfe::doNovoItem(ToCabecalho(3, 0, 1));
    calculo.Item().VL_UNITARIO = 100;
    // A destination rate of 100 makes the divisor 1 − 100 % = 0 in the double-base formula. In
    // "difal base dupla" the same divisor is 1 − 17.5 % = 0.825.
    calculo.Item().P_ICMS_UF_DEST = 100;
    calculo.Item().P_ICMS_INTER = 12;
    calculo.Item().V_ICMS_UF_DEST = D("1.11");
    QVERIFY_THROWS_EXCEPTION(EQuillon, calculo.doCalculaDilfalBaseDupla());
    // The throw leaves the earlier 1.11 in place, so nothing is written before the failure.
    QCOMPARE(calculo.Item().V_ICMS_UF_DEST, D("1.11"));
}

void TstCalculo::estadoCampos_data()
{
    QTest::addColumn<int>("crt");
    QTest::addColumn<int>("finalidade");
    QTest::addColumn<QString>("codigo");
    // Simples tab, own ICMS, ST, credit, CSOSN 900 highlight, IPI on return, ICMS amounts typed.
    QTest::addColumn<QString>("grupos");
    // CST 00 on CRT 3 turns on only the own ICMS group.
    QTest::newRow("cst 00") << 3 << 0 << u"00"_s << u"0100000"_s;
    QTest::newRow("cst 10") << 3 << 0 << u"10"_s << u"0110000"_s;
    QTest::newRow("cst 30") << 3 << 0 << u"30"_s << u"0010000"_s;
    QTest::newRow("cst 90 complementar") << 3 << 1 << u"90"_s << u"0110011"_s;
    QTest::newRow("cst 41") << 3 << 0 << u"41"_s << u"0000000"_s;
    QTest::newRow("csosn 101") << 1 << 0 << u"101"_s << u"1001000"_s;
    QTest::newRow("csosn 201 mei") << 4 << 0 << u"201"_s << u"1011000"_s;
    QTest::newRow("csosn 900 devolucao") << 1 << 3 << u"900"_s << u"1011111"_s;
    QTest::newRow("csosn 102 ajuste") << 1 << 2 << u"102"_s << u"1000001"_s;
    // With no code, only the Simples tab, which follows from CRT 1, is on.
    QTest::newRow("sem codigo") << 1 << 1 << QString() << u"1000000"_s;
}

void TstCalculo::estadoCampos()
{
    QFETCH(int, crt);
    QFETCH(int, finalidade);
    QFETCH(QString, codigo);
    QFETCH(QString, grupos);
    TItemNfeCalculo item = TItemNfeCalculo::doNovo();
    item.CST = codigo;
    const TEstadoCamposItem e = TCalculoItemNfe(ToCabecalho(crt, finalidade), item).doEstadoCampos();
    QString obtido;
    // This order must match the meaning of the grupos column in estadoCampos_data.
    for (bool b : { e.abaSimplesNacional, e.grupoIcmsProprio, e.grupoST, e.grupoCreditoSimples, e.grupoDestaqueCsosn900,
             e.grupoIpiDevolucao, e.valoresIcmsEditaveis })
        obtido += b ? u'1' : u'0';
    QCOMPARE(obtido, grupos);
}

void TstCalculo::validacao_data()
{
    QTest::addColumn<int>("finalidade");
    QTest::addColumn<int>("crt");
    QTest::addColumn<TMapa>("alteracoes");
    QTest::addColumn<QString>("mensagem");
    // Several rows blank two fields, and the expected message shows which check runs first:
    // DESCRICAO before UND, UND before CFOP, CFOP before QUANTIDADE, ORIGEM before CST, PIS before
    // IPI. A description of a single space counts as missing.
    QTest::newRow("descricao") << 0 << 3 << TMapa { { u"DESCRICAO"_s, u" "_s }, { u"UND"_s, QString() } }
                               << u"Informe a DESCRICAO do Produto !"_s;
    QTest::newRow("und") << 0 << 3 << TMapa { { u"UND"_s, QString() }, { u"CFOP"_s, 0 } }
                         << u"Preencha o campo UND !"_s;
    QTest::newRow("cfop") << 0 << 3 << TMapa { { u"CFOP"_s, 0 }, { u"QUANTIDADE"_s, 0 } }
                          << u"Preencha o campo CFOP !"_s;
    // Under purpose 3 a zero quantity is rejected. Purposes 1 and 2 accept zero quantity and
    // total, as the next two rows show.
    QTest::newRow("quantidade") << 3 << 3 << TMapa { { u"QUANTIDADE"_s, 0 } } << u"Preencha o campo QUANTIDADE !"_s;
    QTest::newRow("total") << 0 << 3 << TMapa { { u"VL_TOTAL"_s, 0 } } << u"Não existe VALOR TOTAL calculado !"_s;
    QTest::newRow("complementar aceita zero")
        << 1 << 3 << TMapa { { u"QUANTIDADE"_s, 0 }, { u"VL_TOTAL"_s, 0 } } << QString();
    QTest::newRow("ajuste aceita zero") << 2 << 3 << TMapa { { u"QUANTIDADE"_s, 0 }, { u"VL_TOTAL"_s, 0 } }
                                        << QString();
    QTest::newRow("origem") << 0 << 3 << TMapa { { u"ORIGEM"_s, QVariant() }, { u"CST"_s, QString() } }
                            << u"Preencha o campo ORIGEM !"_s;
    QTest::newRow("cst") << 0 << 3 << TMapa { { u"CST"_s, QString() } } << u"Preencha o campo CST !"_s;
    // Under CRT 1 the same empty code is reported as CSOSN.
    QTest::newRow("csosn") << 0 << 1 << TMapa { { u"CST"_s, QString() } } << u"Preencha o campo CSOSN !"_s;
    QTest::newRow("pis") << 0 << 3 << TMapa { { u"PIS_CST"_s, QString() }, { u"IPI_CST"_s, QString() } }
                         << u"Preencha o campo PIS !"_s;
    QTest::newRow("cofins") << 0 << 3 << TMapa { { u"COFINS_CST"_s, QString() } } << u"Preencha o campo COFINS !"_s;
    QTest::newRow("ipi") << 0 << 3 << TMapa { { u"IPI_CST"_s, QString() } } << u"Preencha o campo IPI !"_s;
    QTest::newRow("completo") << 0 << 3 << TMapa {} << QString();
}

void TstCalculo::validacao()
{
    QFETCH(int, finalidade);
    QFETCH(int, crt);
    QFETCH(TMapa, alteracoes);
    QFETCH(QString, mensagem);
    TCalculoItemNfe calculo = TCalculoItemNfe::doNovoItem(ToCabecalho(crt, finalidade));
    calculo.doCarregaProduto(TProdutoCalculo::doDeMapa(ToProduto({})));
    // The item is fully computed before the alterations, so the "completo" row passes as it is.
    calculo.doCalculaValorProduto();
    calculo.Item().doAplicaMapa(alteracoes);
    try {
        calculo.doValidarPreenchimento();
        // Reached only when nothing was thrown. A row that expects a message then fails here,
        // because the empty string does not match it.
        QCOMPARE(QString(), mensagem);
    } catch (const EQuillon &e) {
        QCOMPARE(e.mensagem(), mensagem);
    }
}

void TstCalculo::totaisIguaisASomaDosItens_data()
{
    QTest::addColumn<int>("itens");
    QTest::addColumn<QString>("produtos");
    QTest::addColumn<QString>("icms");
    QTest::addColumn<QString>("pis");
    QTest::addColumn<QString>("cofins");
    // Each item: 2.55, ICMS 0.20, PIS 0.04, COFINS 0.19 (doItemEstranho).
    QTest::newRow("1 item") << 1 << u"2.55"_s << u"0.20"_s << u"0.04"_s << u"0.19"_s;
    // Each total is the count times the per-item value: 30 × 2.55 = 76.50, 30 × 0.20 = 6.00, 990 ×
    // 0.19 = 188.10.
    QTest::newRow("30 itens") << 30 << u"76.50"_s << u"6.00"_s << u"1.20"_s << u"5.70"_s;
    QTest::newRow("990 itens") << 990 << u"2524.50"_s << u"198.00"_s << u"39.60"_s << u"188.10"_s;
}

void TstCalculo::totaisIguaisASomaDosItens()
{
    QFETCH(int, itens);
    QFETCH(QString, produtos);
    QFETCH(QString, icms);
    QFETCH(QString, pis);
    QFETCH(QString, cofins);
    const QList<TItemNfeCalculo> lista(itens, doItemEstranho());
    const TTotaisNfe totais = TTotaisNfe::doCalculaTotalItens(lista);
    QCOMPARE(totais.VL_PRODUTOS, TDecimal::doDeTexto(produtos));
    QCOMPARE(totais.VL_ICMS, TDecimal::doDeTexto(icms));
    // These items have no ICMS reduction, so the ICMS base total equals the products total.
    QCOMPARE(totais.VL_BASE_ICMS, TDecimal::doDeTexto(produtos));
    QCOMPARE(totais.VL_PIS, TDecimal::doDeTexto(pis));
    QCOMPARE(totais.VL_COFINS, TDecimal::doDeTexto(cofins));
    // There is no IPI, ST, expense or discount, so the invoice total is the products total.
    QCOMPARE(totais.VL_TOTAL_NF, TDecimal::doDeTexto(produtos));
    // The doubles handed to the header row carry the same cents.
    const TMapa mapa = totais.ToMapa();
    QCOMPARE(QString::number(mapa.value(u"VL_ICMS"_s).toDouble(), 'f', 2), icms);
    QCOMPARE(QString::number(mapa.value(u"VL_TOTAL_NF"_s).toDouble(), 'f', 2), produtos);
}

void TstCalculo::totaisComValoresVariados()
{
    // 990 different items; the header must equal the items' stored cents summed as integers.
    QList<TItemNfeCalculo> lista;
    qint64 centavosProdutos = 0, centavosIcms = 0, centavosPis = 0, centavosTotal = 0, centavosDesconto = 0;
    for (int n = 0; n < 990; ++n) {
        // Quantity, price and discount change with n; for n = 1 they are 0.340, 7.6633 and 0.01.
        // The discount cycles from 0.00 to 0.06 through n % 7. QString::number fixes the places,
        // so the entries arrive as exact text.
        const TItemNfeCalculo item = doItemEstranho({ { u"QUANTIDADE"_s, QString::number(0.333 + n * 0.007, 'f', 3) },
            { u"VL_UNITARIO"_s, QString::number(7.65 + n * 0.0133, 'f', 4) },
            { u"VL_DESCONTO"_s, QString::number((n % 7) * 0.01, 'f', 2) } });
        const TMapa linha = item.ToMapa();
        // Each stored double is turned back into whole cents with qRound64 before summing. Adding
        // integers keeps floating-point error out of the reference sums.
        centavosProdutos += qRound64(linha.value(u"SUB_TOTAL"_s).toDouble() * 100);
        centavosIcms += qRound64(linha.value(u"ICMS_VIMPOSTO"_s).toDouble() * 100);
        centavosPis += qRound64(linha.value(u"PIS_VIMPOSTO"_s).toDouble() * 100);
        centavosTotal += qRound64(linha.value(u"VL_TOTAL"_s).toDouble() * 100);
        centavosDesconto += qRound64(linha.value(u"VL_DESCONTO"_s).toDouble() * 100);
        lista.append(item);
    }
    const TTotaisNfe totais = TTotaisNfe::doCalculaTotalItens(lista);
    QCOMPARE(totais.VL_PRODUTOS.ToEscalado(2), centavosProdutos);
    QCOMPARE(totais.VL_ICMS.ToEscalado(2), centavosIcms);
    QCOMPARE(totais.VL_PIS.ToEscalado(2), centavosPis);
    QCOMPARE(totais.VL_DESCONTO.ToEscalado(2), centavosDesconto);
    QCOMPARE(totais.VL_TOTAL_NF.ToEscalado(2), centavosTotal);
    // Nothing below the cent survives in any sum.
    QVERIFY(totais.VL_TOTAL_NF.Escala() <= 2);
    QVERIFY(totais.VL_ICMS.Escala() <= 2);
}

void TstCalculo::totalDaNotaSomaIpiESt()
{
    // 125.00 with IPI 12.50, and 100.00 less a discount of 3.00 with ST.
    const TItemNfeCalculo comIpi = doCalculaItem(ToCabecalho(3), ToProduto({ { u"IPI_ALIQUOTA"_s, 10 } }),
        { { u"QUANTIDADE"_s, 10 }, { u"VL_UNITARIO"_s, u"12.5"_s } });
    const TItemNfeCalculo comSt = doCalculaItem(ToCabecalho(3),
        ToProduto({ { u"ICMSST_BASE"_s, 100 }, { u"ICMSST_MVA"_s, 40 }, { u"ICMSST_ALIQUOTA"_s, 18 },
            { u"ICMS_ALIQUOTA"_s, 12 } }),
        { { u"QUANTIDADE"_s, 1 }, { u"VL_UNITARIO"_s, 100 }, { u"VL_DESCONTO"_s, 3 } });
    // The first item adds IPI 12.50 to the total. The second adds ST on a base lowered by its
    // discount.
    const TTotaisNfe totais = TTotaisNfe::doCalculaTotalItens({ comIpi, comSt });
    // The second item's discount 3 makes its ICMS base 97.00: ST base 97 × 1.40 = 135.80 and
    // ST T(24.444) − T(11.64) = 24.44 − 11.64 = 12.80. Total 125.00 + 97.00 + 12.50 + 12.80 = 247.30.
    QCOMPARE(totais.VL_IPI, D("12.5"));
    QCOMPARE(totais.VL_ICMS_ST, D("12.8"));
    QCOMPARE(totais.VL_BASE_ICMS_ST, D("135.8"));
    QCOMPARE(totais.VL_TOTAL_NF, D("247.3"));
    QCOMPARE(totais.VL_DESCONTO, D("3"));
    // ToMapa(false) leaves VL_DESCONTO out of the header map, and ToMapa(true) puts it in.
    QVERIFY(!totais.ToMapa(false).contains(u"VL_DESCONTO"_s));
    QVERIFY(totais.ToMapa(true).contains(u"VL_DESCONTO"_s));
    // An empty list gives the default TDecimal as the total.
    QCOMPARE(TTotaisNfe::doCalculaTotalItens({}).VL_TOTAL_NF, TDecimal());
}

void TstCalculo::zerarDescontos()
{
    TItemNfeCalculo item = TItemNfeCalculo::doNovo();
    item.VL_TOTAL = 110;
    item.VL_DESCONTO = D("7.5");
    item.ICMS_VBASE = 110;
    // Both items are equal. Checking the second one shows that every item is handled, not only the
    // first.
    QList<TItemNfeCalculo> lista { item, item };
    doZerarDescontoItens(lista);
    // The discount goes back into the total, 110 + 7.50 = 117.50, while the ICMS base stays at
    // 110.
    QCOMPARE(lista[1].VL_TOTAL, D("117.5"));
    QCOMPARE(lista[1].VL_DESCONTO, TDecimal());
    QCOMPARE(lista[1].ICMS_VBASE, TDecimal(110));
}

// Runs the tests without a QApplication. The moc include that follows is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_APPLESS_MAIN(TstCalculo)

#include "tst_calculo.moc"
