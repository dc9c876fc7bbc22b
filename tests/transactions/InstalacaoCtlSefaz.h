#pragma once

// quillon-ctl against the SEFAZ stand-in: running the program, and a fresh installation whose issuer
// (created by quillon-ctl itself, with the test A1) points at the stand-in and has a customer and a
// product. The test target defines QUILLON_CTL, the path of the program.
#include "Ambiente.Sefaz.h"
#include "Conexao.Factory.h"
#include "Conexao.QtSql.h"
#include "Dataset.Factory.h"
#include "Helper.Constantes.h"
#include "Helper.Ini.h"
#include "Helper.Pastas.h"
#include "Service.Instalacao.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace TesteCtlSefaz {

struct TExecucao
{
    int codigo = -1;
    QString saida;
    QString erro;
};

inline TExecucao doCtl(const QString &aPasta, const QStringList &aArgs)
{
    QProcess processo;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.remove(QStringLiteral("QUILLON_HOME"));
    processo.setProcessEnvironment(ambiente);
    processo.start(QStringLiteral(QUILLON_CTL), QStringList { QStringLiteral("--data-dir"), aPasta } + aArgs);
    TExecucao r;
    if (!processo.waitForFinished(120000))
        return r;
    r.codigo = processo.exitStatus() == QProcess::NormalExit ? processo.exitCode() : -1;
    r.saida = QString::fromUtf8(processo.readAllStandardOutput());
    r.erro = QString::fromUtf8(processo.readAllStandardError());
    return r;
}

inline void doGravar(const QString &aCaminho, const QByteArray &aConteudo)
{
    QFile f(aCaminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(aConteudo) != aConteudo.size())
        qFatal("arquivo %s", qPrintable(aCaminho));
}

// Runs aPasso on a connection of the installation at aPasta; the test's own installation folder is set
// back afterwards.
inline void doNaInstalacao(const QString &aPasta, const std::function<void(iConexaoPtr)> &aPasso)
{
    const QString anterior = THelperPastas::PastaInstalacao();
    THelperPastas::doDefinePastaInstalacao(aPasta);
    {
        iConexaoPtr conexao = TFactoryConexao::New();
        conexao->Conectar();
        aPasso(conexao);
        std::static_pointer_cast<TConexaoQtSql>(conexao)->doFechaFisicamente();
    }
    THelperPastas::doDefinePastaInstalacao(anterior);
}

// The installation in aRaiz/instalacao (its folder in aPasta): the stand-in's service table and authority,
// the issuer with the test A1, customer 10 (CNPJ 44555666000181) and product "N00". Returns the issuer's
// id; 0 after a failure the test has been told of.
inline qint64 doInstalacao(QTemporaryDir &aRaiz, TAmbienteSefaz &aSefaz, QString &aPasta)
{
    aPasta = aRaiz.filePath(QStringLiteral("instalacao"));
    TServiceInstalacao::doCriarInstalacao(aPasta);
    doGravar(aRaiz.filePath(QStringLiteral("a1.pfx")), aSefaz.a1.pfx);
    doGravar(aRaiz.filePath(QStringLiteral("senha")), aSefaz.a1.senha);
    doGravar(aRaiz.filePath(QStringLiteral("ca.pem")), aSefaz.Autoridade().CaPem());
    doGravar(
        QDir(aPasta).filePath(QStringLiteral("FiscalNFeServicos.ini")), aSefaz.fake.TextoTabelaHomologacao().toUtf8());
    const auto s = [](const char *aTexto) { return QString::fromUtf8(aTexto); };
    const QJsonObject emissor { { s("RAZAO_SOCIAL"), s("EMISSOR UM LTDA") }, { s("CNPJ"), s("11222333000181") },
        { s("IE"), s("110042490114") }, { s("CEP"), s("01310100") }, { s("ENDERECO"), s("AV PAULISTA") },
        { s("NUMERO"), s("1000") }, { s("BAIRRO"), s("BELA VISTA") }, { s("CIDADE"), 3550308 },
        { s("DESC_CIDADE"), s("SAO PAULO") }, { s("UF"), s("SP") }, { s("FONE"), s("1130000000") },
        { s("WS_TIPO_AMBIENTE"), s("H") }, { s("CRT"), 3 }, { s("SERIE"), 1 }, { s("SERIE_INICIAL"), 1 } };
    doGravar(aRaiz.filePath(s("emissor.json")), QJsonDocument(emissor).toJson());
    const TExecucao criado = doCtl(aPasta,
        { s("emissor"), s("criar"), s("--json"), aRaiz.filePath(s("emissor.json")), s("--pfx"),
            aRaiz.filePath(s("a1.pfx")), s("--senha-arquivo"), aRaiz.filePath(s("senha")) });
    const qint64 idEmissor = criado.codigo == 0 ? criado.saida.trimmed().toLongLong() : 0;
    if (idEmissor <= 0) {
        QTest::qFail(qPrintable(s("emissor criar: ") + criado.erro), __FILE__, __LINE__);
        return 0;
    }
    doNaInstalacao(aPasta, [&](iConexaoPtr aConexao) {
        THelperIni::doGravaString(Ini::PARAMETROS, Ini::SEFAZ_CA_ADICIONAL, aRaiz.filePath(s("ca.pem")));
        const auto sql = [&](const QString &aSql) {
            TFactoryDataset::New()->Connection(aConexao)->Sql(aSql.arg(idEmissor))->ExecSQL();
        };
        sql(s("INSERT INTO TB_PESSOA (ID_PESSOA, ID_EMPRESA, NOME, TIPO_PESSOA, CONTRIBUINTE, CNPJ_CPF, IE_RG, CEP, "
              "ENDERECO, NUMERO, BAIRRO, CIDADE, MUNICIPIO, UF, ATIVO, CONSUMIDOR_FINAL) VALUES (10, %1, 'COMERCIO "
              "PAULISTA LTDA', 'J', 'S', '44555666000181', '110.042.490.114', '13010000', 'RUA DAS FLORES', '10', "
              "'CENTRO', 3509502, 'CAMPINAS', 'SP', 'S', 0)"));
        sql(s("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, GTIN, DESCRICAO, UND, NCM, ORIGEM, CST, "
              "ICMS_BASE, ICMS_ALIQUOTA, ID_CSTPIS, PIS_ALIQUOTA, ID_CSTCOFINS, COFINS_ALIQUOTA, ID_CSTIPI, IPI_BASE, "
              "IPI_ALIQUOTA, IPI_ENQUADRAMENTO, VENDA_CFOP_DENTRO, VENDA_CFOP_FORA) VALUES (1, %1, 'N00', "
              "'7891234567895', 'PRODUTO N00', 'UN', '73181500', 0, '00', 100, 18, '01', 1.65, '01', 7.6, '53', 100, "
              "0, '999', 5102, 6102)"));
    });
    return idEmissor;
}

// An invoice of customer 10 with two of product "N00", composed by quillon-ctl; its number, 0 after a
// failure the test has been told of.
inline int doNotaCtl(QTemporaryDir &aRaiz, const QString &aPasta)
{
    doGravar(aRaiz.filePath(QStringLiteral("nota.json")),
        R"({"cliente": "44555666000181", "cabecalho": {"ID_NATOPERACAO": 1, "MEIO_PAGAMENTO": "01"},
            "itens": [{"produto": "N00", "QUANTIDADE": 2, "VL_UNITARIO": 10.5}]})");
    const TExecucao nota = doCtl(aPasta,
        { QStringLiteral("nota"), QStringLiteral("criar"), QStringLiteral("--json"),
            aRaiz.filePath(QStringLiteral("nota.json")) });
    const int numero = nota.codigo == 0 ? nota.saida.trimmed().toInt() : 0;
    if (numero <= 0)
        QTest::qFail(qPrintable(QStringLiteral("nota criar: ") + nota.erro), __FILE__, __LINE__);
    return numero;
}

} // namespace TesteCtlSefaz
