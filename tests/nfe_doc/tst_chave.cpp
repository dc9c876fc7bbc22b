/*
 * Tests the 44-character access key of an NF-e: its check digit, its assembly from the
 * identification fields, its split into parts, and the keys that must be rejected. Alphanumeric
 * CNPJs are followed through the key, the document Id, the file name and a write-and-read of the
 * XML. One with wrong check digits is expected to raise a warning. The remaining tests cover the
 * forbidden random codes, when doCalculaChave draws cNF, the avulsa CNPJ taking the emitter's
 * place in the key, and GerarNFe giving the same key and XML when run twice.
 */
#include "NFe.Chave.h"
#include "NFe.NotasFiscais.h"
#include "NFe.Xml.h"

#include "Fixture.NFe.h"

#include <QTest>

class TstChave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void digitoVerificador_data()
    {
        QTest::addColumn<QString>("digitos");
        QTest::addColumn<int>("dv");
        // The expected digit follows the remainder in the row name: remainders 0 and 1 give 0, and
        // any other remainder r gives 11 − r.
        QTest::newRow("resto 3") << QStringLiteral("3524011111111100011155001000000123124681357") << 8;
        QTest::newRow("resto 0") << QStringLiteral("3524011111111100011155001000000101124681357") << 0;
        // Only the last digit is nonzero and it weighs 2, so the sum is 2, the remainder is 2 and
        // the digit is 11 − 2 = 9.
        QTest::newRow("resto 2") << QStringLiteral("00000000001") << 9;
        // Letters of an alphanumeric CNPJ weigh their code minus 48 ("A" is 17); both computed separately.
        QTest::newRow("cnpj alfanumerico") << QStringLiteral("35240112ABC34501DE3555001000000123124681357") << 4;
        QTest::newRow("cnpj alfanumerico resto 0 ou 1")
            << QStringLiteral("35260712ABC34501DE3555001000000123124681357") << 0;
    }

    void digitoVerificador()
    {
        QFETCH(QString, digitos);
        QFETCH(int, dv);
        QCOMPARE(TChaveNFe::DigitoVerificador(digitos), dv);
        // Only a 43-character input is a whole key without its digit, so only then is the
        // completed key checked; the eleven-digit row skips this.
        if (digitos.size() == 43)
            QVERIFY(TChaveNFe::IsChaveValida(digitos + QString::number(dv)));
    }

    void gerarMontaAsPartesNaOrdem()
    {
        const QDateTime dh(QDate(2024, 1, 31), QTime(23, 0));
        // The CNPJ arrives punctuated; the key holds it as its 14 bare characters.
        const QString chave = TChaveNFe::Gerar(35, dh, QStringLiteral("11.111.111/0001-11"), 55, 1, 123, 1, 24681357);
        // Parts and widths are cUF 2, AAMM 4, CNPJ 14, mod 2, serie 3, nNF 9, tpEmis 1, cNF 8 and
        // cDV 1, adding up to 44. Serie 1 and nNF 123 are zero-padded to 001 and 000000123.
        QCOMPARE(chave, QStringLiteral("35240111111111000111550010000001231246813578"));
        const TPartesChave p = TChaveNFe::Partes(chave);
        QCOMPARE(p.cUF, QStringLiteral("35"));
        QCOMPARE(p.AAMM, QStringLiteral("2401"));
        QCOMPARE(p.CNPJCPF, QStringLiteral("11111111000111"));
        QCOMPARE(p.mod, QStringLiteral("55"));
        QCOMPARE(p.serie, QStringLiteral("001"));
        QCOMPARE(p.nNF, QStringLiteral("000000123"));
        QCOMPARE(p.tpEmis, QStringLiteral("1"));
        QCOMPARE(p.cNF, QStringLiteral("24681357"));
        QCOMPARE(p.cDV, QStringLiteral("8"));
    }

    void cpfDoEmitenteCompletadoCom14()
    {
        const QString chave = TChaveNFe::Gerar(
            35, QDateTime(QDate(2024, 5, 1), QTime(8, 0)), QStringLiteral("123.456.789-09"), 55, 2, 7, 1, 1);
        // The CNPJ/CPF field starts after the 2 characters of cUF and the 4 of AAMM, at index 6.
        // The 11-digit CPF is left-padded with three zeros to fill 14.
        QCOMPARE(chave.mid(6, 14), QStringLiteral("00012345678909"));
        QVERIFY(TChaveNFe::IsChaveValida(chave));
    }

    void chaveInvalida_data()
    {
        QTest::addColumn<QString>("chave");
        // The valid key from above with 9 where its digit is 8.
        QTest::newRow("dv errado") << QStringLiteral("35240111111111000111550010000001231246813579");
        QTest::newRow("curta") << QStringLiteral("3524011111111100011155001000000123124681357");
        QTest::newRow("letra") << QStringLiteral("3524011111111100011155001000000123124681357A");
        // Letters belong only to the CNPJ positions, upper-case; the check digit is right in both.
        QTest::newRow("letra fora do cnpj") << QStringLiteral("35240112345678000195550A10000001231246813577");
        // Lower-case letters are refused even though they sit in the CNPJ positions.
        QTest::newRow("cnpj alfanumerico minusculo") << QStringLiteral("35240112abc34501de35550010000001231246813574");
        QTest::newRow("vazia") << QString();
    }

    void chaveInvalida()
    {
        QFETCH(QString, chave);
        QVERIFY(!TChaveNFe::IsChaveValida(chave));
    }

    void cnpjAlfanumericoNaChave()
    {
        const QDateTime dh(QDate(2024, 1, 31), QTime(23, 0));
        const QString chave = TChaveNFe::Gerar(35, dh, QStringLiteral("12.abc.345/01DE-35"), 55, 1, 123, 1, 24681357);
        // Punctuation is dropped and letters are upper-cased, so 12.abc.345/01DE-35 becomes
        // 12ABC34501DE35.
        QCOMPARE(chave, QStringLiteral("35240112ABC34501DE35550010000001231246813574"));
        QCOMPARE(chave.size(), 44);
        QVERIFY(TChaveNFe::IsChaveValida(chave));
        QCOMPARE(TChaveNFe::Partes(chave).CNPJCPF, QStringLiteral("12ABC34501DE35"));

        // The document's Id, its file name and the check digit in ide follow the same key.
        TNotasFiscais lista;
        TNotaFiscal &nota = lista.Add();
        nota.NFe = NFeFixture();
        nota.NFe.emit.CNPJCPF = QStringLiteral("AB12CD34000184");
        lista.GerarNFe();
        const QString id = nota.NFe.infNFe.ID;
        // The Id carries 3 characters before the key, so the CNPJ starts at 3 + 6 = 9.
        QCOMPARE(id.mid(3 + 6, 14), QStringLiteral("AB12CD34000184"));
        QVERIFY(TChaveNFe::IsChaveValida(id.mid(3)));
        QCOMPARE(nota.NumID(), id.mid(3));
        QCOMPARE(nota.NomeArquivo(), id.mid(3) + QStringLiteral("-nfe.xml"));
        // GerarNFe stores the computed check digit back into ide.cDV.
        QCOMPARE(nota.NFe.ide.cDV, id.right(1).toInt());
    }

    // Written and read back, every CNPJ field keeps the letters of an alphanumeric CNPJ, and no warning
    // calls it invalid (the schema decides whether the layout takes it).
    void cnpjAlfanumericoIdaEVolta()
    {
        TNFe n = NFeFixture();
        n.emit.CNPJCPF = QStringLiteral("12.ABC.345/01DE-35");
        n.dest.CNPJCPF = QStringLiteral("AB12CD34000184");
        n.transp.transporta.CNPJCPF = QStringLiteral("12ABC34501DE35");
        n.autXML.append(TAutXML { QStringLiteral("QUILLON0000100") });
        n.det[0].prod.CEST = QStringLiteral("0100100");
        n.det[0].prod.indEscala = QStringLiteral("N");
        n.det[0].prod.CNPJFab = QStringLiteral("AB12CD34000184");
        n.infRespTec.CNPJ = QStringLiteral("12ABC34501DE35");
        n.infRespTec.xContato = QStringLiteral("Fulano");
        n.infRespTec.email = QStringLiteral("fulano@example.com");
        n.infRespTec.fone = QStringLiteral("1133334444");
        // The key is computed first so infNFe.ID is set before writing and can be compared after
        // reading.
        TNFeXML::doCalculaChave(n);
        QStringList alertas;
        const QByteArray xml = TNFeXML::Gerar(n, TConfiguracaoXML(), &alertas);
        // Any warning that mentions CNPJ fails the test and shows the warning text.
        for (const QString &a : alertas)
            QVERIFY2(!a.contains(QStringLiteral("CNPJ")), qPrintable(a));
        QVERIFY(xml.contains("<emit><CNPJ>12ABC34501DE35</CNPJ>"));
        QVERIFY(xml.contains("<dest><CNPJ>AB12CD34000184</CNPJ>"));
        QVERIFY(xml.contains("<autXML><CNPJ>QUILLON0000100</CNPJ></autXML>"));
        QVERIFY(xml.contains("<CNPJFab>AB12CD34000184</CNPJFab>"));

        TNFe lido;
        QVERIFY(TNFeXML::Ler(xml, lido));
        QCOMPARE(lido.infNFe.ID, n.infNFe.ID);
        QCOMPARE(lido.emit.CNPJCPF, QStringLiteral("12ABC34501DE35"));
        QCOMPARE(lido.dest.CNPJCPF, QStringLiteral("AB12CD34000184"));
        QCOMPARE(lido.transp.transporta.CNPJCPF, QStringLiteral("12ABC34501DE35"));
        QCOMPARE(lido.autXML.value(0).CNPJCPF, QStringLiteral("QUILLON0000100"));
        QCOMPARE(lido.det.value(0).prod.CNPJFab, QStringLiteral("AB12CD34000184"));
        QCOMPARE(lido.infRespTec.CNPJ, QStringLiteral("12ABC34501DE35"));
        // The same document again gives the same text.
        QCOMPARE(TNFeXML::Gerar(lido, TConfiguracaoXML()), xml);
    }

    void cnpjAlfanumericoInvalidoEhAvisado()
    {
        TNFe n = NFeFixture();
        // One character off the valid AB12CD34000184 used above, so its check digits no longer
        // match. Gerar adds a warning to the list instead of failing.
        n.dest.CNPJCPF = QStringLiteral("AB12CD34000185");
        TNFeXML::doCalculaChave(n);
        QStringList alertas;
        TNFeXML::Gerar(n, TConfiguracaoXML(), &alertas);
        QVERIFY2(alertas.join(u'\n').contains(QStringLiteral("Conteúdo inválido [AB12CD34000185]")),
            qPrintable(alertas.join(u'\n')));
    }

    void codigosProibidos()
    {
        const int proibidos[]
            = { 0, 11111111, 22222222, 33333333, 44444444, 55555555, 66666666, 77777777, 88888888, 99999999, 12345678,
                  23456789, 34567890, 45678901, 56789012, 67890123, 78901234, 89012345, 90123456, 1234567 };
        // The list covers zero, the repeated-digit values and the ascending runs; 12345679, one
        // digit off a run, is allowed.
        for (int c : proibidos)
            QVERIFY2(TChaveNFe::IsCodigoNumericoProibido(c), qPrintable(QString::number(c)));
        QVERIFY(!TChaveNFe::IsCodigoNumericoProibido(24681357));
        QVERIFY(!TChaveNFe::IsCodigoNumericoProibido(12345679));
    }

    void codigoSorteadoSoQuandoFalta()
    {
        TNFe n = NFeFixture();
        n.ide.cNF = 0;
        n.ide.nNF = 7;
        TNFeXML::doCalculaChave(n);
        // With cNF at zero a code is drawn; it is neither zero, nor the document number, nor a
        // forbidden value.
        QVERIFY(n.ide.cNF != 0);
        QVERIFY(n.ide.cNF != 7);
        QVERIFY(!TChaveNFe::IsCodigoNumericoProibido(n.ide.cNF));
        // cNF sits after the 3-character prefix and 35 key characters (2 + 4 + 14 + 2 + 3 + 9 +
        // 1), so it starts at 38 with width 8.
        QCOMPARE(n.infNFe.ID.mid(3 + 35, 8).toInt(), n.ide.cNF);
        QVERIFY(TChaveNFe::IsChaveValida(n.infNFe.ID.mid(3)));

        // A stored code is kept, even one of the forbidden values.
        TNFe m = NFeFixture();
        // A code given by the caller is kept as it is, forbidden or not, and the check digit
        // follows from it.
        m.ide.cNF = 12345678;
        TNFeXML::doCalculaChave(m);
        QCOMPARE(m.ide.cNF, 12345678);
        QCOMPARE(m.infNFe.ID.mid(38, 8), QStringLiteral("12345678"));
        QCOMPARE(m.ide.cDV, m.infNFe.ID.right(1).toInt());
    }

    void avulsaDaOCnpjDaChave()
    {
        TNFe n = NFeFixture();
        n.avulsa.CNPJ = QStringLiteral("00394460005887");
        TNFeXML::doCalculaChave(n);
        // Once avulsa.CNPJ is set, it fills the 14 key positions at 9 instead of the emitter's
        // CNPJ.
        QCOMPARE(n.infNFe.ID.mid(3 + 6, 14), QStringLiteral("00394460005887"));
    }

    void mesmaNotaMesmaChaveEXml()
    {
        TNotasFiscais lista;
        TNotaFiscal &a = lista.Add();
        a.NFe = NFeFixture();
        a.NFe.ide.cNF = 0;
        // The first run draws cNF and stores it in the document, so the second run rebuilds the
        // same key and the same text.
        lista.GerarNFe();
        const QString chave = a.NumID();
        const QString xml = a.XMLOriginal;
        lista.GerarNFe();
        QCOMPARE(a.NumID(), chave);
        QCOMPARE(a.XMLOriginal, xml);
        QCOMPARE(a.NomeArquivo(), chave + QStringLiteral("-nfe.xml"));
    }
};

QTEST_GUILESS_MAIN(TstChave)
#include "tst_chave.moc"
