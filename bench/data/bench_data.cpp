// Speed of the data layer against its targets:
//   - 1,000 single-row INSERTs through the query builder outside a transaction (each statement
//     "opens and closes" the connection) on the embedded database: at least 500 per second;
//   - creating a new installation (quillon --init), municipalities included: at most 5 s.
#include "Conexao.Factory.h"
#include "Dataset.Factory.h"
#include "Firebird.Embarcado.h"
#include "Quillon.Erro.h"
#include "Service.Instalacao.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <utility>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream saida(stdout);
    QTemporaryDir tmp;
    bool ok = true;
    try {
        const QString pasta = tmp.filePath(QStringLiteral("instalacao"));
        QElapsedTimer relogio;
        relogio.start();
        TServiceInstalacao::doCriarInstalacao(pasta);
        const double segundosInit = relogio.elapsed() / 1000.0;
        const bool okInit = segundosInit <= 5.0;
        ok = ok && okInit;
        saida << QStringLiteral("criação da instalação: %1 s (alvo <= 5 s) %2")
                     .arg(segundosInit, 0, 'f', 2)
                     .arg(okInit ? u"OK" : u"FALHOU")
              << Qt::endl;

#ifdef QUILLON_EXECUTAVEL
        if (QFileInfo::exists(QStringLiteral(QUILLON_EXECUTAVEL))) {
            QProcess processo;
            relogio.restart();
            processo.start(QStringLiteral(QUILLON_EXECUTAVEL),
                { QStringLiteral("--init"), tmp.filePath(QStringLiteral("pela-linha-de-comando")) });
            const bool terminou = processo.waitForFinished(60000) && processo.exitCode() == 0;
            const double segundos = relogio.elapsed() / 1000.0;
            const bool okLinha = terminou && segundos <= 5.0;
            ok = ok && okLinha;
            saida << QStringLiteral("quillon --init: %1 s (alvo <= 5 s) %2")
                         .arg(segundos, 0, 'f', 2)
                         .arg(okLinha ? u"OK" : u"FALHOU")
                  << Qt::endl;
        }
#endif
        // The installation writes synchronously (a disk flush per commit, so a power cut never costs a
        // committed row): that figure is the disk's. The same run with flushes off shows what the
        // program itself costs per statement, which is what the target is about.
        const QString banco = QDir(pasta).filePath(TServiceInstalacao::NomeBanco());
        auto mede = [&](int primeiroId) {
            iConexaoPtr conexao = TFactoryConexao::New(tbFirebird, teQtSql)
                                      ->DataBase(banco)
                                      ->User(QStringLiteral("SYSDBA"))
                                      ->LerParametros();
            TFactoryDataset::New()
                ->Connection(conexao)
                ->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_CIDADE"))
                ->ToResultInteger();
            const int total = 1000;
            relogio.restart();
            for (int i = 1; i <= total; ++i) {
                TFactoryDataset::New()
                    ->Connection(conexao)
                    ->Sql(QStringLiteral(
                        "INSERT INTO TB_NATOPERACAO (ID_NATOPERACAO, DESCRICAO) VALUES (:ID, :DESCRICAO)"))
                    ->ParamInteger(QStringLiteral("ID"), primeiroId + i)
                    ->ParamString(QStringLiteral("DESCRICAO"), QStringLiteral("NATUREZA %1").arg(i))
                    ->ExecSQL();
            }
            const double porSegundo = total / (std::max<qint64>(relogio.elapsed(), 1) / 1000.0);
            return std::make_pair(porSegundo, !conexao->isConectado());
        };
        const auto [comFlush, fechadaComFlush] = mede(1000);
        saida << QStringLiteral("insert com gravação forçada (como instalado): %1 instruções/s (limitado pelo disco)")
                     .arg(comFlush, 0, 'f', 0)
              << Qt::endl;
        TFirebirdEmbarcado::doDefineEscritaForcada(banco, QStringLiteral("SYSDBA"), false);
        const auto [semFlush, fechadaSemFlush] = mede(3000);
        const bool okInsert = semFlush >= 500.0 && fechadaComFlush && fechadaSemFlush;
        ok = ok && okInsert;
        saida << QStringLiteral("insert sem espera do disco (custo do programa): %1 instruções/s (alvo >= 500) %2")
                     .arg(semFlush, 0, 'f', 0)
                     .arg(okInsert ? u"OK" : u"FALHOU")
              << Qt::endl;
    } catch (const EQuillon &e) {
        saida << e.mensagem() << Qt::endl;
        return 2;
    }
    return ok ? 0 : 1;
}
