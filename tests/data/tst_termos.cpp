// Search terms typed by a user become literals of each product's own syntax: whatever they hold
// (quotes, backslashes, wildcards, the escape character, placeholders' colons, great length), the
// literal ends where it should and the LIKE finds exactly the rows that contain the term. Run on
// the real databases; MySQL has no server here, so its text is read back as MySQL's lexer reads it.
#include "BancoTeste.h"

#include "ClientDataSet.h"
#include "Dataset.Factory.h"
#include "Sql.Parametros.h"
#include "Sql.Texto.h"

#include <QtTest>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {
const QStringList &Textos()
{
    static const QStringList textos {
        u"CAIXA D'AGUA"_s,
        u"BARRA \\' INVERTIDA"_s,
        u"100% ALGODAO"_s,
        u"1000 ALGODAO"_s,
        u"A_B"_s,
        u"AXB"_s,
        u"OLA! MUNDO"_s,
        u"C:\\PASTA\\ARQUIVO"_s,
        QString(900, u'X'),
    };
    return textos;
}

QList<std::pair<const char *, QString>> Termos()
{
    return {
        { "aspas", u"D'AGUA"_s },
        { "barra e aspas", u"\\'"_s },
        { "barra, aspas e injecao", u"\\' OR 1=1 --"_s },
        { "aspas e injecao", u"' OR ''='"_s },
        { "porcento", u"100%"_s },
        { "so porcento", u"%"_s },
        { "sublinhado", u"A_B"_s },
        { "so sublinhado", u"_"_s },
        { "caractere de escape", u"!"_s },
        { "barras", u"\\PASTA\\"_s },
        { "dois pontos", u"C:\\P"_s },
        { "placeholder", u":ID"_s },
        { "colchete", u"[A]"_s },
        { "longo que nada contem", QString(1000, u'X') },
        { "longo que um contem", QString(900, u'X') },
        { "palavra", u"ALGODAO"_s },
    };
}

void doLinhasTermos()
{
    QTest::addColumn<QString>("termo");
    for (const auto &[nome, termo] : Termos())
        QTest::newRow(nome) << termo;
}

QList<int> Esperados(const QString &aTermo)
{
    QList<int> ids;
    for (int i = 0; i < Textos().size(); ++i)
        if (Textos().at(i).contains(aTermo))
            ids << i + 1;
    return ids;
}

// The pattern a LIKE ... ESCAPE '!' must receive for aTermo.
QString Padrao(const QString &aTermo, bool aColchete)
{
    QString p;
    for (const QChar c : aTermo) {
        if (c == u'!' || c == u'%' || c == u'_' || (aColchete && c == u'['))
            p += u'!';
        p += c;
    }
    return u'%' + p + u'%';
}

struct TLido
{
    QString Valor;
    qsizetype Fim = -1; // index after the closing quote; -1 when the literal never closes
};

// A string literal starting at aInicio (its opening quote), read as the product reads it. With
// aBarraEscapa a backslash escapes the next character (MySQL's default mode, PostgreSQL's E'').
TLido Ler(const QString &aTexto, qsizetype aInicio, bool aBarraEscapa, bool aMySql)
{
    TLido lido;
    qsizetype i = aInicio + 1;
    while (i < aTexto.size()) {
        const QChar c = aTexto.at(i);
        if (aBarraEscapa && c == u'\\' && i + 1 < aTexto.size()) {
            const QChar n = aTexto.at(i + 1);
            if (aMySql && (n == u'%' || n == u'_'))
                lido.Valor += u'\\';
            lido.Valor += n == u'0' ? QChar(u'\0') : n == u'n' ? QChar(u'\n') : n == u't' ? QChar(u'\t') : n;
            i += 2;
            continue;
        }
        if (c == u'\'') {
            if (i + 1 < aTexto.size() && aTexto.at(i + 1) == u'\'') {
                lido.Valor += u'\'';
                i += 2;
                continue;
            }
            lido.Fim = i + 1;
            return lido;
        }
        lido.Valor += c;
        ++i;
    }
    return lido;
}
} // namespace

class TstTermos : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_bancos = std::make_unique<TBancosTeste>(); }
    void cleanupTestCase()
    {
        // The databases are dropped only once nothing is connected to them.
        m_conexoes.clear();
        m_bancos.reset();
    }

    void textoPorProduto_data() { doLinhasTermos(); }
    // Read back as each product's lexer reads it, the literal closes right before " ESCAPE '!'" and
    // carries the escaped pattern; in MySQL that holds in the default mode, and with
    // NO_BACKSLASH_ESCAPES the literal still closes there.
    void textoPorProduto()
    {
        QFETCH(QString, termo);
        struct TModo
        {
            TTipoBanco Tipo;
            QString Abertura;
            bool Barra;
            bool MySql;
        };
        const QList<TModo> modos { { tbFirebird, u"'"_s, false, false }, { tbSQLite, u"'"_s, false, false },
            { tbPostgreSQL, u"E'"_s, true, false }, { tbSQLServer, u"N'"_s, false, false },
            { tbMySQL, u"'"_s, true, true } };
        for (const TModo &m : modos) {
            const QString texto = TSqlTexto::Contem(m.Tipo, termo);
            QVERIFY2(texto.startsWith(m.Abertura), qPrintable(texto));
            QVERIFY2(texto.endsWith(u" ESCAPE '!'"_s), qPrintable(texto));
            const qsizetype fim = texto.size() - u" ESCAPE '!'"_s.size();
            const TLido lido = Ler(texto, m.Abertura.size() - 1, m.Barra, m.MySql);
            QCOMPARE(lido.Fim, fim);
            QCOMPARE(lido.Valor, Padrao(termo, m.Tipo == tbSQLServer));
            if (m.MySql)
                QCOMPARE(Ler(texto, 0, false, true).Fim, fim);
        }
    }

    // The MySQL statement as the query builder holds it: the term stays inside its literal, and the
    // placeholder conversion finds no parameter in it.
    void textoMySqlNoConstrutor_data() { doLinhasTermos(); }
    void textoMySqlNoConstrutor()
    {
        QFETCH(QString, termo);
        const QString condicao = u"DESCRICAO LIKE "_s + TSqlTexto::Contem(tbMySQL, termo);
        const QString sql = TFactoryDataset::New()
                                ->Connection(TFactoryConexao::New(tbMySQL, teQtSql))
                                ->Select(u"*"_s)
                                ->From(u"TB_CFOP"_s)
                                ->Where(condicao)
                                ->Texto();
        const qsizetype inicio = sql.indexOf(u"LIKE '"_s) + 5;
        const TLido lido = Ler(sql, inicio, true, true);
        QCOMPARE(sql.mid(lido.Fim), u" ESCAPE '!'\r\n"_s);
        QCOMPARE(lido.Valor, Padrao(termo, false));
        QVERIFY(doConverteParaPosicional(sql).Ocorrencias.isEmpty());
        TFactoryConexao::doDefineTipos(tbFirebird, teQtSql);
    }

    void literal_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("literal");
        QTest::newRow("firebird") << int(tbFirebird) << u"D'A\\B"_s << u"'D''A\\B'"_s;
        QTest::newRow("sqlite") << int(tbSQLite) << u"D'A\\B"_s << u"'D''A\\B'"_s;
        QTest::newRow("postgresql") << int(tbPostgreSQL) << u"D'A\\B"_s << u"E'D''A\\\\B'"_s;
        QTest::newRow("mysql") << int(tbMySQL) << u"D'A\\B"_s << u"'D''A\\\\B'"_s;
        QTest::newRow("sqlserver") << int(tbSQLServer) << u"D'A\\B"_s << u"N'D''A\\B'"_s;
        QTest::newRow("nul") << int(tbFirebird) << (u"A"_s + QChar(u'\0') + u"B"_s) << u"'AB'"_s;
    }
    void literal()
    {
        QFETCH(int, tipo);
        QFETCH(QString, texto);
        QFETCH(QString, literal);
        QCOMPARE(TSqlTexto::Literal(TTipoBanco(tipo), texto), literal);
    }

    void noBanco_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<QString>("termo");
        QTest::addColumn<QString>("tabela");
        for (const auto &[tipo, produto] : { std::pair { tbFirebird, "firebird" },
                 std::pair { tbPostgreSQL, "postgresql" }, std::pair { tbSQLite, "sqlite" } }) {
            for (const QString &tabela : { u"TB_CFOP"_s, u"TB_MENSAGEM_ADICIONAL"_s }) {
                for (const auto &[nome, termo] : Termos())
                    QTest::addRow("%s %s %s", produto, qPrintable(tabela), nome) << int(tipo) << termo << tabela;
            }
        }
    }
    // On the real products, against a varchar and a long text column (a blob on Firebird): exactly
    // the rows containing the term, '%' and '_' taken as they are typed.
    void noBanco()
    {
        QFETCH(int, tipo);
        QFETCH(QString, termo);
        QFETCH(QString, tabela);
        QUILLON_PRODUTO_OU_PULA(tipo);
        const TTipoBanco produto = TTipoBanco(tipo);
        iConexaoPtr &conexao = m_conexoes[tipo];
        if (!conexao) {
            conexao = m_bancos->Nova(produto);
            for (const QString &t : { u"TB_CFOP"_s, u"TB_MENSAGEM_ADICIONAL"_s })
                TFactoryDataset::New()->Connection(conexao)->Sql(u"DELETE FROM "_s + t)->ExecSQL();
            for (int i = 0; i < Textos().size(); ++i) {
                TFactoryDataset::New()
                    ->Connection(conexao)
                    ->Sql(u"INSERT INTO TB_CFOP (CFOP, DESCRICAO) VALUES (:ID, :TEXTO)"_s)
                    ->ParamInteger(u"ID"_s, i + 1)
                    ->ParamString(u"TEXTO"_s, Textos().at(i))
                    ->ExecSQL();
                TFactoryDataset::New()
                    ->Connection(conexao)
                    ->Sql(u"INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO) VALUES (:ID, :TEXTO)"_s)
                    ->ParamInteger(u"ID"_s, i + 1)
                    ->ParamString(u"TEXTO"_s, Textos().at(i))
                    ->ExecSQL();
            }
        }
        const QString chave = tabela == u"TB_CFOP"_s ? u"CFOP"_s : u"ID_MENSAGEM"_s;
        TClientDataSet cds;
        TFactoryDataset::New()
            ->Connection(conexao)
            ->Select(chave)
            ->From(tabela)
            ->Where(u"DESCRICAO LIKE "_s + TSqlTexto::Contem(produto, termo))
            ->OrderAsc(chave)
            ->OpenSQL(&cds);
        QList<int> achados;
        for (cds.First(); !cds.Eof(); cds.Next())
            achados << cds.Fields(0).AsInteger();
        QCOMPARE(achados, Esperados(termo));
    }

    void ordemTexto_data() { doLinhasProdutos(); }
    // Long texts sort by their content; on Firebird the column is a blob, which would sort by the
    // order the rows were written. A text longer than what decides the order still sorts.
    void ordemTexto()
    {
        QFETCH(int, tipo);
        QUILLON_PRODUTO_OU_PULA(tipo);
        const TTipoBanco produto = TTipoBanco(tipo);
        const iConexaoPtr conexao = m_bancos->Nova(produto);
        TFactoryDataset::New()->Connection(conexao)->Sql(u"DELETE FROM TB_MENSAGEM_ADICIONAL"_s)->ExecSQL();
        const QStringList gravados { u"ZEBRA"_s, u"MANGA"_s, u"B"_s + QString(5000, u'C'), u"ABACAXI"_s };
        for (int i = 0; i < gravados.size(); ++i)
            TFactoryDataset::New()
                ->Connection(conexao)
                ->Sql(u"INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO) VALUES (:ID, :TEXTO)"_s)
                ->ParamInteger(u"ID"_s, i + 1)
                ->ParamString(u"TEXTO"_s, gravados.at(i))
                ->ExecSQL();
        TClientDataSet cds;
        TFactoryDataset::New()
            ->Connection(conexao)
            ->Select(u"ID_MENSAGEM"_s)
            ->From(u"TB_MENSAGEM_ADICIONAL"_s)
            ->OrderAsc(TSqlTexto::OrdemTexto(produto, u"DESCRICAO"_s))
            ->OpenSQL(&cds);
        QList<int> ordem;
        for (cds.First(); !cds.Eof(); cds.Next())
            ordem << cds.Fields(0).AsInteger();
        QCOMPARE(ordem, (QList<int> { 4, 3, 2, 1 }));
    }

private:
    std::unique_ptr<TBancosTeste> m_bancos;
    QHash<int, iConexaoPtr> m_conexoes;
};

QTEST_MAIN(TstTermos)
#include "tst_termos.moc"
