/*
 * Exercises TValidadorFiscal's static checks with Qt Test: CNPJ and CPF numbers and their error
 * texts, state registrations checked per state, GTIN codes, IBGE municipality codes, the NF-e
 * numeric code and state codes. Each data-driven slot has a _data partner that adds named rows,
 * and QtTest runs the slot once per row while QFETCH reads that row's columns. Most cases pair a
 * valid number with a copy whose check digit is altered, so a validator that accepted everything
 * would fail. The municipality slot reads a TSV list from the shared data directory and recomputes
 * the usual check digit on its own.
 */
#include "Validador.Fiscal.h"

#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Private slots are run by QtTest in declaration order; the slots share no state, so each can be
// changed or removed without affecting the others.
class TstValidador : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Three expectations per number: IsCNPJ, IsCPF and IsCNPJouCPF. The last is true exactly when
    // one of the first two is, in every row here.
    void cnpjCpf_data()
    {
        QTest::addColumn<QString>("numero");
        QTest::addColumn<bool>("cnpj");
        QTest::addColumn<bool>("cpf");
        QTest::addColumn<bool>("documento");
        QTest::newRow("cnpj formatado") << u"11.222.333/0001-81"_s << true << false << true;
        QTest::newRow("cnpj digitos") << u"11222333000181"_s << true << false << true;
        QTest::newRow("cnpj com zeros a esquerda") << u"00000000000191"_s << true << false << true;
        QTest::newRow("cnpj primeiro dv alterado") << u"11222333000191"_s << false << false << false;
        QTest::newRow("cnpj segundo dv alterado") << u"11222333000182"_s << false << false << false;
        QTest::newRow("cnpj digitos repetidos") << u"11111111111111"_s << false << false << false;
        QTest::newRow("cnpj zeros") << u"00000000000000"_s << false << false << false;
        QTest::newRow("cnpj curto") << u"1122233300018"_s << false << false << false;
        // A letter in the body is allowed by the alphanumeric rule, so this row fails only because
        // its check digits do not match the letter.
        QTest::newRow("cnpj com letra e digitos errados") << u"11222333000A81"_s << false << false << false;
        QTest::newRow("cnpj alfanumerico publicado") << u"12ABC34501DE35"_s << true << false << true;
        QTest::newRow("cnpj alfanumerico formatado") << u"12.ABC.345/01DE-35"_s << true << false << true;
        QTest::newRow("cnpj alfanumerico calculado") << u"AB12CD34000184"_s << true << false << true;
        QTest::newRow("cnpj alfanumerico dv alterado") << u"12ABC34501DE36"_s << false << false << false;
        QTest::newRow("cnpj alfanumerico letra trocada") << u"12AMD34501DE35"_s << false << false << false;
        QTest::newRow("cnpj alfanumerico minusculo") << u"12abc34501de35"_s << false << false << false;
        QTest::newRow("cnpj alfanumerico letra no dv") << u"12ABC34501DE3A"_s << false << false << false;
        QTest::newRow("cpf formatado") << u"529.982.247-25"_s << false << true << true;
        QTest::newRow("cpf digitos") << u"52998224725"_s << false << true << true;
        QTest::newRow("cpf segundo dv alterado") << u"52998224724"_s << false << false << false;
        QTest::newRow("cpf primeiro dv alterado") << u"52998224735"_s << false << false << false;
        QTest::newRow("cpf repetido") << u"22222222222"_s << false << false << false;
        // A null QString must be refused by all three checks, not treated as a match.
        QTest::newRow("vazio") << QString() << false << false << false;
    }
    void cnpjCpf()
    {
        QFETCH(QString, numero);
        QFETCH(bool, cnpj);
        QFETCH(bool, cpf);
        QFETCH(bool, documento);
        QCOMPARE(TValidadorFiscal::IsCNPJ(numero), cnpj);
        QCOMPARE(TValidadorFiscal::IsCPF(numero), cpf);
        QCOMPARE(TValidadorFiscal::IsCNPJouCPF(numero), documento);
        // ToErroCNPJ returns an empty string exactly when IsCNPJ accepts, so callers can use
        // either one.
        QCOMPARE(TValidadorFiscal::ToErroCNPJ(numero).isEmpty(), cnpj);
    }

    void erroCnpjDizOMotivo()
    {
        // The count in the message is of characters after separators are dropped; "123" gives 3
        // and the 15-character string gives 15.
        QCOMPARE(TValidadorFiscal::ToErroCNPJ(u"123"), u"CNPJ deve ter 14 dígitos. (3 dígitos informados)"_s);
        QCOMPARE(
            TValidadorFiscal::ToErroCNPJ(u"112223330001810"), u"CNPJ deve ter 14 dígitos. (15 dígitos informados)"_s);
        QCOMPARE(TValidadorFiscal::ToErroCNPJ(u"11222333000A81"), u"Dígito verificador do CNPJ inválido"_s);
        // A letter in a check digit position, lowercase letters and symbols such as '#' all give
        // the character error rather than the check digit error.
        QCOMPARE(TValidadorFiscal::ToErroCNPJ(u"12ABC34501DE3A"), u"CNPJ com caracteres inválidos"_s);
        QCOMPARE(TValidadorFiscal::ToErroCNPJ(u"12abc34501de35"), u"CNPJ com caracteres inválidos"_s);
        QCOMPARE(TValidadorFiscal::ToErroCNPJ(u"12#BC34501DE35"), u"CNPJ com caracteres inválidos"_s);
        // When the input holds letters, the length message speaks of characters instead of digits.
        QCOMPARE(TValidadorFiscal::ToErroCNPJ(u"12ABC34501D35"),
            u"CNPJ deve ter 14 caracteres. (13 caracteres informados)"_s);
        QCOMPARE(TValidadorFiscal::ToErroCNPJ(u"12.ABC.345/01DE-35"), QString());
        QCOMPARE(TValidadorFiscal::ToErroCNPJ(u"11222333000182"), u"Dígito verificador do CNPJ inválido"_s);
        // Repeated digits get their own message, reported instead of the check digit error.
        QCOMPARE(TValidadorFiscal::ToErroCNPJ(u"11111111111111"), u"CNPJ inválido: todos os dígitos iguais"_s);
    }

    void documentoMantemLetrasDoCnpj()
    {
        QCOMPARE(TValidadorFiscal::ToDocumento(u"12.abc.345/01DE-35"), u"12ABC34501DE35"_s);
        QCOMPARE(TValidadorFiscal::ToDocumento(u"529.982.247-25"), u"52998224725"_s);
        // Letters are kept rather than stripped, so two CNPJs that differ only in one letter stay
        // distinct.
        QVERIFY(TValidadorFiscal::ToDocumento(u"12ABC34501DE35") != TValidadorFiscal::ToDocumento(u"12AMC34501DE35"));
        QVERIFY(TValidadorFiscal::IsDocumentoCNPJ(u"12.ABC.345/01DE-35"));
        QVERIFY(TValidadorFiscal::IsDocumentoCNPJ(u"11222333000181"));
        QVERIFY(!TValidadorFiscal::IsDocumentoCNPJ(u"529.982.247-25"));
    }

    // Valid numbers: the examples the state tax offices publish with their rules, and numbers whose check
    // digits were computed separately from each published rule. Every one is also tried with its check digit
    // altered, and under another state.
    void inscricaoEstadual_data()
    {
        QTest::addColumn<QString>("uf");
        QTest::addColumn<QString>("ie");
        // Defaults to the last character when the row gives no position. The MG and SP rows that
        // pass an index test a check digit in the middle of the number.
        QTest::addColumn<int>("posicaoDigito"); // index of a check digit to alter
        const auto linha = [](const char *uf, const char *ie, int pos = -1) {
            const QString i = QString::fromLatin1(ie);
            // For "01.004.823/001-12" the default position is 16, the final '2'. The row name
            // joins state and number, so both show in failure reports.
            QTest::addRow("%s %s", uf, ie) << QString::fromLatin1(uf) << i << (pos < 0 ? int(i.size()) - 1 : pos);
        };
        linha("AC", "01.004.823/001-12");
        linha("AC", "0117780207921");
        linha("AC", "0166807747148");
        linha("AL", "240000048");
        linha("AL", "248968378");
        linha("AP", "030123459");
        linha("AP", "030170011");
        linha("AP", "039079589");
        linha("AM", "99.999.999-0");
        linha("AM", "704973030");
        linha("BA", "123456-63");
        linha("BA", "61234557");
        linha("BA", "1000003-06");
        linha("BA", "632284997");
        linha("BA", "977997747");
        linha("CE", "06000001-5");
        linha("CE", "157258173");
        linha("DF", "07.300.001/001-09");
        linha("DF", "0764951255208");
        linha("DF", "0930000100144");
        linha("ES", "001526251");
        linha("ES", "645601683");
        linha("GO", "10.987.654-7");
        linha("GO", "101031051");
        linha("GO", "102000000");
        linha("GO", "107662973");
        linha("MA", "12000038-5");
        linha("MA", "124142893");
        linha("MT", "0013000001-9");
        linha("MT", "812415868");
        linha("MT", "61337995585");
        linha("MT", "12345679");
        linha("MT", "00012345679");
        linha("MS", "283235713");
        linha("MS", "287824357");
        linha("MG", "062.307.904/0081");
        linha("MG", "062.307.904/0081", 14);
        linha("MG", "4415386430965");
        linha("MG", "1091514837240");
        linha("PA", "15-999999-5");
        linha("PA", "154086932");
        linha("PA", "751234567");
        linha("PA", "770001238");
        linha("PA", "798765437");
        linha("PB", "06000001-5");
        linha("PB", "994069111");
        linha("PR", "123.45678-50");
        linha("PR", "6625283823");
        linha("PE", "0321418-40");
        linha("PE", "646178822");
        linha("PE", "18.1.001.0000004-9");
        linha("PI", "19.301.656-7");
        linha("PI", "192785524");
        linha("PI", "183456785");
        linha("PI", "301234566");
        linha("RJ", "99.999.99-3");
        linha("RJ", "73453526");
        linha("RN", "20.040.040-1");
        linha("RN", "20.0.040.040-0");
        linha("RN", "209990910");
        linha("RS", "224/3658792");
        linha("RS", "2744602005");
        linha("RO", "0000000062521-3");
        linha("RO", "101.62521-3");
        linha("RO", "59331921031051");
        linha("RR", "24006628-1");
        linha("RR", "243524296");
        linha("SC", "251.040.852");
        linha("SC", "635534320");
        linha("SP", "110.042.490.114");
        linha("SP", "110.042.490.114", 10);
        linha("SP", "615572854862");
        linha("SP", "P-01100424.3/002", 11);
        linha("SE", "27123456-3");
        linha("SE", "164659358");
        linha("TO", "29.01.022783-6");
        linha("TO", "44024348719");
    }
    void inscricaoEstadual()
    {
        QFETCH(QString, uf);
        QFETCH(QString, ie);
        QFETCH(int, posicaoDigito);
        // qPrintable puts the number in the failure message, so a broken row names itself.
        QVERIFY2(TValidadorFiscal::IsIE(ie, uf), qPrintable(ie));
        // State acronyms are matched without regard to case.
        QVERIFY(TValidadorFiscal::IsIE(ie, uf.toLower()));

        QString alterada = ie;
        // digitValue returns -1 for letters and separators, so the next check catches a position
        // that points at 'P', '.' or '/'.
        const int d = alterada.at(posicaoDigito).digitValue();
        QVERIFY(d >= 0);
        // Adds one modulo 10, so '9' wraps to '0' and the digit always changes. In
        // "P-01100424.3/002" at index 11 the '3' becomes '4'.
        alterada[posicaoDigito] = QChar(u'0' + (d + 1) % 10);
        QVERIFY2(!TValidadorFiscal::IsIE(alterada, uf), qPrintable(alterada));

        // An unknown state or a stray letter never pass.
        QVERIFY(!TValidadorFiscal::IsIE(ie, u"XX"));
        // Appending a letter must fail even when the digits before it are valid.
        QVERIFY(!TValidadorFiscal::IsIE(ie + u'A', uf));
    }

    void inscricaoEstadualIsentoEPrefixos()
    {
        QVERIFY(TValidadorFiscal::IsIE(u"ISENTO", u"SP"));
        QVERIFY(TValidadorFiscal::IsIE(u"isento", u"MG"));
        // The third argument turns off acceptance of "ISENTO"; by default it is accepted in any
        // case and for any state.
        QVERIFY(!TValidadorFiscal::IsIE(u"ISENTO", u"SP", false));
        QVERIFY(!TValidadorFiscal::IsIE(u"", u"SP"));
        // The state prefix is part of the rule: a number valid by its digits alone is refused with another.
        QVERIFY(TValidadorFiscal::IsIE(u"060000015", u"CE"));
        QVERIFY(!TValidadorFiscal::IsIE(u"060000015", u"MA"));
        // Digit rules alone would pass these numbers; the prefix each state requires is what
        // refuses them.
        QVERIFY(!TValidadorFiscal::IsIE(u"0200482300112", u"AC"));
        // Pará's newer ranges are 75 to 79; other prefixes stay refused there.
        QVERIFY(!TValidadorFiscal::IsIE(u"183456785", u"PA"));
        QVERIFY(!TValidadorFiscal::IsIE(u"301234566", u"PA"));
        // One Goiás number was issued with both check digits.
        QVERIFY(TValidadorFiscal::IsIE(u"110944020", u"GO"));
        // Both final digits are accepted for this single Goiás number; any nearby GO number still
        // needs its computed digit.
        QVERIFY(TValidadorFiscal::IsIE(u"110944021", u"GO"));
        // Tocantins' company-kind digits must be one of the published kinds.
        QVERIFY(!TValidadorFiscal::IsIE(u"29050227836", u"TO"));
        // São Paulo's rural producers only with the leading P.
        QVERIFY(TValidadorFiscal::IsIE(u"P011004243002", u"SP"));
        QVERIFY(!TValidadorFiscal::IsIE(u"011004243002", u"SP"));
        // The leading P is accepted only for SP. Without it, the same digits are refused.
        QVERIFY(!TValidadorFiscal::IsIE(u"P011004243002", u"MG"));
    }

    void gtin_data()
    {
        QTest::addColumn<QString>("gtin");
        // digito is whether the GS1 check digit holds; prefixo is whether the prefix is accepted
        // for a product. The two are independent, as the altered-digit row shows.
        QTest::addColumn<bool>("digito");
        QTest::addColumn<bool>("prefixo");
        QTest::newRow("gtin-13 brasil 789") << u"7891000315507"_s << true << true;
        QTest::newRow("gtin-13 brasil 789 dv alterado") << u"7891000315508"_s << false << true;
        QTest::newRow("gtin-13 brasil 790") << u"7901234567891"_s << true << true;
        QTest::newRow("gtin-13 alemanha") << u"4006381333931"_s << true << true;
        QTest::newRow("gtin-12 upc eua") << u"036000291452"_s << true << true;
        QTest::newRow("gtin-12 upc uso interno") << u"412345678903"_s << true << false;
        QTest::newRow("gtin-12 upc peso variavel") << u"212345678909"_s << true << false;
        QTest::newRow("gtin-8 brasil") << u"78912342"_s << true << true;
        // GS1 check digit worked example: digits 9,6,3,8,5,0,7 weighted 3,1,3,1,3,1,3 sum to 86,
        // and the next multiple of ten gives the final 4.
        QTest::newRow("gtin-8 gs1") << u"96385074"_s << true << true;
        QTest::newRow("gtin-8 circulacao restrita 0") << u"01234565"_s << true << false;
        QTest::newRow("gtin-8 circulacao restrita 2") << u"21234569"_s << true << false;
        QTest::newRow("gtin-14 embalagem") << u"17891000315504"_s << true << true;
        QTest::newRow("gtin-14 medida variavel") << u"97891000315500"_s << true << true;
        // A GTIN-8 padded with zeros to 14 digits is judged by the prefix of the GTIN-8 inside it,
        // so its restricted form in the next rows is refused as well.
        QTest::newRow("gtin-14 com gtin-8") << u"00000078912342"_s << true << true;
        QTest::newRow("gtin-14 embalagem de gtin-8") << u"10000078912349"_s << true << true;
        QTest::newRow("gtin-14 embalagem de gtin-8 restrito") << u"10000001234562"_s << true << false;
        QTest::newRow("circulacao restrita 200-299") << u"2001234567893"_s << true << false;
        QTest::newRow("circulacao restrita 020-029") << u"0201234567899"_s << true << false;
        QTest::newRow("cupom 050-059") << u"0501234567890"_s << true << false;
        QTest::newRow("cupom 99x") << u"9901234567899"_s << true << false;
        QTest::newRow("recibo 980") << u"9801234567892"_s << true << false;
        QTest::newRow("demonstracao 952") << u"9521234567899"_s << true << false;
        QTest::newRow("nao atribuido 140") << u"1401234567892"_s << true << false;
        QTest::newRow("isbn") << u"9788535902020"_s << true << true;
        // Eleven digits is not a GTIN length, so both checks fail before any digit is weighed.
        QTest::newRow("tamanho 11") << u"12345678901"_s << false << false;
        QTest::newRow("com letra") << u"789100031550A"_s << false << false;
        // The "SEM GTIN" marker is not a GTIN by either check; IsSemGTIN handles it on its own.
        QTest::newRow("sem gtin") << u"SEM GTIN"_s << false << false;
    }
    void gtin()
    {
        QFETCH(QString, gtin);
        QFETCH(bool, digito);
        QFETCH(bool, prefixo);
        QCOMPARE(TValidadorFiscal::IsGTIN(gtin), digito);
        QCOMPARE(TValidadorFiscal::IsPrefixoGTIN(gtin), prefixo);
    }

    void semGtin()
    {
        QVERIFY(TValidadorFiscal::IsSemGTIN(u"SEM GTIN"));
        // Matching ignores case but needs the single space; an empty string is refused.
        QVERIFY(TValidadorFiscal::IsSemGTIN(u"sem gtin"));
        QVERIFY(!TValidadorFiscal::IsSemGTIN(u"SEMGTIN"));
        QVERIFY(!TValidadorFiscal::IsSemGTIN(u""));
    }

    // Every municipality of the IBGE list passes (the nine real codes that break the usual check digit
    // included); each code with its last digit altered fails.
    void municipiosDaListaIbge()
    {
        // QUILLON_SHARED_DIR must be a string literal macro, because it is joined to the path at
        // compile time.
        QFile f(QStringLiteral(QUILLON_SHARED_DIR "/data/municipios_ibge.tsv"));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        // Skips the header line before reading rows.
        f.readLine();
        int total = 0;
        int excecoes = 0;
        while (!f.atEnd()) {
            const QList<QByteArray> campos = f.readLine().trimmed().split('\t');
            // Each row must have code, state acronym and one more field, split on tabs.
            QCOMPARE(campos.size(), 3);
            const qint64 codigo = campos.at(0).toLongLong();
            QVERIFY2(TValidadorFiscal::IsCodigoMunicipio(codigo), campos.at(0).constData());
            // The first two digits of the code must map to the state named in the file's second
            // column.
            QCOMPARE(TValidadorFiscal::ToSiglaUFMunicipio(codigo), QString::fromLatin1(campos.at(1)));
            // Swaps only the last digit for its successor modulo 10: 3550308 becomes 3550309, and
            // 3550309 would become 3550300.
            const qint64 alterado = codigo - codigo % 10 + (codigo % 10 + 1) % 10;
            QVERIFY2(!TValidadorFiscal::IsCodigoMunicipio(alterado), QByteArray::number(alterado).constData());
            // Whether the usual rule holds, computed here on its own: only the nine known codes break it.
            const QByteArray s = campos.at(0);
            int soma = 0;
            for (int i = 0; i < 6; ++i) {
                // Digits 0 to 5 are weighted 1,2,1,2,1,2 and two-digit products are summed by
                // their digits. For 3550308: 3, 5*2=10 gives 1, then 5, 0, 3 and 0, summing 12, so
                // the digit is (10-2)%10 = 8, which matches.
                const int p = (s.at(i) - '0') * (i % 2 ? 2 : 1);
                soma += p / 10 + p % 10;
            }
            if ((10 - soma % 10) % 10 != s.at(6) - '0')
                ++excecoes;
            ++total;
        }
        // Guards against a truncated or padded file as well as checking the exception count.
        QCOMPARE(total, 5570);
        QCOMPARE(excecoes, 9);
    }

    void municipioCasosEspeciais_data()
    {
        QTest::addColumn<qint64>("codigo");
        QTest::addColumn<bool>("valido");
        // 9999999 stands for abroad and passes without the check digit rule; its state maps to
        // "EX".
        QTest::newRow("exterior") << qint64(9999999) << true;
        QTest::newRow("excecao") << qint64(2201919) << true;
        // 2201911 carries the digit the usual rule computes (2,4,0,2,9,2 sums to 19, giving 1),
        // yet it is refused; only the listed form of that exception passes.
        QTest::newRow("excecao com dv da regra") << qint64(2201911) << false;
        QTest::newRow("uf inexistente") << qint64(2000002) << false;
        QTest::newRow("miolo zero") << qint64(3500005) << false;
        // Codes must have exactly seven digits; six or eight fail even when they are built from a
        // valid code.
        QTest::newRow("seis digitos") << qint64(355030) << false;
        QTest::newRow("oito digitos") << qint64(35503080) << false;
        QTest::newRow("sao paulo") << qint64(3550308) << true;
        QTest::newRow("zero") << qint64(0) << false;
    }
    void municipioCasosEspeciais()
    {
        QFETCH(qint64, codigo);
        QFETCH(bool, valido);
        QCOMPARE(TValidadorFiscal::IsCodigoMunicipio(codigo), valido);
    }

    void municipioTexto()
    {
        QVERIFY(TValidadorFiscal::IsCodigoMunicipio(u"3550308"));
        QVERIFY(!TValidadorFiscal::IsCodigoMunicipio(u"355030"));
        // The text form must be all digits: the letter O where a zero belongs fails.
        QVERIFY(!TValidadorFiscal::IsCodigoMunicipio(u"35503O8"));
    }

    void codigoNumerico_data()
    {
        QTest::addColumn<qint64>("cNF");
        QTest::addColumn<qint64>("nNF");
        // The NF-e numeric code must be at most eight digits and non-negative. It must not equal
        // the invoice number, be all one digit, or be an ascending run, even when the run wraps
        // from 9 to 0.
        QTest::addColumn<bool>("valido");
        QTest::newRow("comum") << qint64(24681357) << qint64(123) << true;
        QTest::newRow("igual ao numero") << qint64(123) << qint64(123) << false;
        QTest::newRow("sequencia 12345678") << qint64(12345678) << qint64(1) << false;
        // 1234567 is read as the eight digits 01234567, so zero padding counts as part of the run.
        QTest::newRow("sequencia 01234567") << qint64(1234567) << qint64(1) << false;
        QTest::newRow("sequencia 90123456") << qint64(90123456) << qint64(1) << false;
        QTest::newRow("repetido 77777777") << qint64(77777777) << qint64(1) << false;
        QTest::newRow("zeros") << qint64(0) << qint64(1) << false;
        QTest::newRow("nove digitos") << qint64(123456789) << qint64(1) << false;
        QTest::newRow("negativo") << qint64(-5) << qint64(1) << false;
    }
    void codigoNumerico()
    {
        QFETCH(qint64, cNF);
        QFETCH(qint64, nNF);
        QFETCH(bool, valido);
        QCOMPARE(TValidadorFiscal::IsCodigoNumerico(cNF, nNF), valido);
    }

    void siglasECodigosDeUf()
    {
        QCOMPARE(TValidadorFiscal::ToCodigoUF(u"SP"), 35);
        // Lookup ignores case; an unknown acronym returns 0, and an unused code returns an empty
        // string.
        QCOMPARE(TValidadorFiscal::ToCodigoUF(u"df"), 53);
        QCOMPARE(TValidadorFiscal::ToCodigoUF(u"EX"), 99);
        QCOMPARE(TValidadorFiscal::ToCodigoUF(u"XX"), 0);
        QCOMPARE(TValidadorFiscal::ToSiglaUF(43), u"RS"_s);
        QCOMPARE(TValidadorFiscal::ToSiglaUF(99), u"EX"_s);
        QCOMPARE(TValidadorFiscal::ToSiglaUF(20), QString());
        QCOMPARE(TValidadorFiscal::ToSiglaUFMunicipio(9999999), u"EX"_s);
    }
};

// Provides main() with a QCoreApplication, since no widgets are needed.
QTEST_GUILESS_MAIN(TstValidador)
#include "tst_validador.moc"
