/*
 * Checks the DANFE print paths with real widgets. A note read from a generated test document is
 * shown in the print preview, whose page count, orientation and A4 page size must match a PDF
 * render of the same note. The direct print path must return false when its printer dialog is
 * cancelled.
 */
#include "Danfe.Documentos.h"
#include "Danfe.Leitor.h"
#include "Danfe.Preview.h"
#include "Danfe.Render.h"

#include <QApplication>
#include <QBuffer>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

// The preview window and the printer dialog. QUILLON_DANFE_AMOSTRAS=<folder> keeps a screenshot.
class TstImpressao : public QObject
{
    Q_OBJECT

    static int doPaginasPdf(const TDanfeNota &aNota, const TDanfeOpcoes &aOpcoes)
    {
        // Renders into an in-memory PDF only to get the reference page count the preview must
        // show; the buffer is then discarded.
        QBuffer b;
        b.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&b);
        return TDanfeRender::doImprimeNFe(pdf, aNota, aOpcoes);
    }

private Q_SLOTS:
    void previewMostraTodasAsFolhas_data()
    {
        QTest::addColumn<int>("itens");
        QTest::addColumn<bool>("paisagem");
        QTest::newRow("um item") << 1 << false;
        QTest::newRow("200 itens") << 200 << false;
        QTest::newRow("paisagem") << 30 << true;
    }
    void previewMostraTodasAsFolhas()
    {
        QFETCH(int, itens);
        QFETCH(bool, paisagem);
        TNotaTeste t;
        t.itens = itens;
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(t));
        TDanfeOpcoes op;
        op.paisagem = paisagem;
        std::unique_ptr<QPrintPreviewDialog> dialogo(TDanfeImpressao::NovaPreview(
            nullptr, u"DANFE"_s, paisagem, [&](QPrinter &p) { TDanfeRender::doImprimeNFe(p, nota, op); }));
        dialogo->resize(900, 1000);
        dialogo->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialogo.get(), 30000));
        auto *widget = dialogo->findChild<QPrintPreviewWidget *>();
        QVERIFY(widget);
        // The preview lays out its pages asynchronously, so this polls until it has any before
        // comparing counts; large notes such as the 200-item row may take a while.
        QTRY_VERIFY_WITH_TIMEOUT(widget->pageCount() > 0, 60000);
        QCOMPARE(widget->pageCount(), doPaginasPdf(nota, op));
        QCOMPARE(
            dialogo->printer()->pageLayout().orientation(), paisagem ? QPageLayout::Landscape : QPageLayout::Portrait);
        QCOMPARE(dialogo->printer()->pageLayout().pageSize().id(), QPageSize::A4);
        // Spaces in the data tag become dashes, so the row "200 itens" is saved as
        // preview-200-itens.png in the given folder.
        const QString amostras = qEnvironmentVariable("QUILLON_DANFE_AMOSTRAS");
        if (!amostras.isEmpty())
            dialogo->grab().save(amostras + u"/preview-"_s
                + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-') + u".png"_s);
        dialogo->close();
    }

    void dialogoDaImpressoraCancelado()
    {
        const TDanfeNota nota = TDanfeLeitor::doLeNFe(TDocumentosTeste::NFe(TNotaTeste()));
        TDanfeOpcoes op;
        op.mostraPreview = false;
        op.mostraSetup = true;
        bool dialogoVisto = false;
        QTimer vigia;
        vigia.setInterval(100);
        // The printer dialog runs modally inside doImprimeNFe, so this timer, polling every 100
        // ms, is what finds and rejects it. It stops before rejecting so that it acts only once.
        connect(&vigia, &QTimer::timeout, this, [&] {
            if (auto *d = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
                dialogoVisto = true;
                vigia.stop();
                d->reject();
            }
        });
        vigia.start();
        QVERIFY(!TDanfeImpressao::doImprimeNFe(nullptr, nota, op));
        QVERIFY(dialogoVisto);
    }
};

QTEST_MAIN(TstImpressao)
#include "tst_impressao.moc"
