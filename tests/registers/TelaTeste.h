#pragma once

// Driving the register screens as a user does: typing into bound edits, saving, answering the edit
// window that opens modally, and saving a picture of a screen for a person to look at.
#include "DBControls.h"
#include "Formulario.PadraoCadastro.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace TelaTeste {

// Runs aAcao on the edit window of type T as soon as it opens modally, then closes it if it is
// still open.
template<class T> void doNoCadastro(std::function<void(T &)> aAcao)
{
    QTimer::singleShot(0, [aAcao] {
        auto *cadastro = qobject_cast<T *>(QApplication::activeModalWidget());
        QVERIFY2(cadastro, "a janela de edição não abriu");
        aAcao(*cadastro);
        if (cadastro->isVisible())
            cadastro->reject();
    });
}

inline void doGravar(TfrmPadraoCadastro &aCadastro)
{
    aCadastro.findChild<QPushButton *>(QStringLiteral("sSpeedButton1"))->click();
}

inline TDBEdit *Edit(QWidget &aTela, const QString &aCampo)
{
    for (TDBEdit *e : aTela.findChildren<TDBEdit *>())
        if (e->DataField() == aCampo)
            return e;
    return nullptr;
}

// Types into the edit bound to each column, as the user does: "CAMPO=valor;CAMPO=valor". With
// aSai, each edit is left after typing, which writes what was typed into the row.
inline void doDigita(QWidget &aTela, const QString &aValores, bool aSai = false)
{
    for (const QString &par : aValores.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype igual = par.indexOf(u'=');
        TDBEdit *edit = Edit(aTela, par.left(igual));
        QVERIFY2(edit, qPrintable(par.left(igual)));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        // keyClicks takes only Latin-1 letters as keys; accented ones go as key events with their text.
        for (const QChar c : par.mid(igual + 1)) {
            if (c.unicode() < 128) {
                QTest::keyClick(edit, c.toLatin1());
            } else {
                QTest::sendKeyEvent(QTest::Press, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
        if (aSai)
            edit->clearFocus();
    }
}

// With QUILLON_CAPTURAS=<folder>, saves a picture of aTela as <folder>/<aNome>.png.
inline void doCaptura(QWidget &aTela, const QString &aNome)
{
    const QString pasta = qEnvironmentVariable("QUILLON_CAPTURAS");
    if (pasta.isEmpty())
        return;
    QDir().mkpath(pasta);
    aTela.grab().save(QDir(pasta).filePath(aNome + QStringLiteral(".png")));
}

} // namespace TelaTeste
