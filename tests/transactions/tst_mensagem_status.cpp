// The status window of the SEFAZ operations: one at a time, its texts, the rest of the program disabled
// while it is up and enabled again when it goes.
#include "Formulario.NfeMensagemStatus.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;

class TstMensagemStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void umaJanelaQueBloqueiaAsOutras()
    {
        QWidget principal;
        auto *botao = new QPushButton(u"AUTORIZAR"_s, &principal);
        principal.show();
        QWidget jaDesabilitada;
        jaDesabilitada.setEnabled(false);
        jaDesabilitada.show();
        QVERIFY(!TfrmNfeMensagemStatus::Atual());

        TfrmNfeMensagemStatus::MensagemStatus(u"Ambiente de Homologação \r\n"_s, u"Carregando Dados Emissor ..."_s);
        TfrmNfeMensagemStatus *janela = TfrmNfeMensagemStatus::Atual();
        QVERIFY(janela && janela->isVisible());
        QVERIFY(janela->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(janela->palette().color(QPalette::Window), QColor(0x14, 0x3A, 0x74));
        QCOMPARE(janela->windowTitle(), u"Ambiente de Homologação"_s);
        QCOMPARE(janela->lblMensagem->text(), u"Carregando Dados Emissor ..."_s);
        QVERIFY(!principal.isEnabled());
        QVERIFY(!botao->isEnabled());

        // The next message replaces the text in the same window.
        TfrmNfeMensagemStatus::MensagemStatus(QString(), u"Iniciando Envio ..."_s);
        QCOMPARE(TfrmNfeMensagemStatus::Atual(), janela);
        QCOMPARE(janela->lblMensagem->text(), u"Iniciando Envio ..."_s);
        QVERIFY(!janela->lblAmbiente->isVisible());
        if (const QByteArray pasta = qgetenv("QUILLON_CAPTURAS"); !pasta.isEmpty()) {
            TfrmNfeMensagemStatus::MensagemStatus(u"Ambiente de Homologação \r\n"_s, u"Enviando dados da NF-e..."_s);
            janela->grab().save(QString::fromLocal8Bit(pasta) + u"/mensagem_status.png"_s);
        }

        TfrmNfeMensagemStatus::Fechar();
        QVERIFY(!TfrmNfeMensagemStatus::Atual());
        QVERIFY(principal.isEnabled());
        // A window that was disabled before stays as it was.
        QVERIFY(!jaDesabilitada.isEnabled());
        TfrmNfeMensagemStatus::Fechar(); // nothing to close
        QVERIFY(principal.isEnabled());
    }
};

QTEST_MAIN(TstMensagemStatus)
#include "tst_mensagem_status.moc"
