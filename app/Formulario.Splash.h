#pragma once

#include "Splash.Passos.h"

#include <QWidget>

#include <memory>

namespace Ui {
class TfrmSplash;
}

// The splash screen: shows the start-up steps of TSplashPassos while they run.
class TfrmSplash : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSplash(QWidget *parent = nullptr);
    ~TfrmSplash() override;

    TSplashPassos Passos;
    QString TextoStatus() const;
    QColor CorStatus() const;

    // Shows the window and runs the steps to the end; false when the program has to end.
    bool doExecutar();

private:
    std::unique_ptr<Ui::TfrmSplash> ui;
};
