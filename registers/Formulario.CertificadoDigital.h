#pragma once

#include "Certificado.Digital.h"

#include <QDialog>

#include <memory>

class TClientDataSet;
class TDBGrid;

namespace Ui {
class TfrmCertificadoDigital;
}

// "CERTIFICADOS DIGITAIS INSTALADOS": the certificates with a CNPJ the workstation offers (tokens,
// smart cards and the user's NSS database); the issuer screen stores the chosen one's serial number.
class TfrmCertificadoDigital : public QDialog
{
    Q_OBJECT

public:
    // Reads the installed certificates; a failure raises EQuillon before the window exists on screen.
    explicit TfrmCertificadoDigital(QWidget *parent = nullptr);
    // The rows given instead of the installed ones (the tests, and callers that already listed them).
    TfrmCertificadoDigital(const QList<TInfoCertificado> &aCertificados, QWidget *parent);
    ~TfrmCertificadoDigital() override;

    // SERIE of the current row; empty when the list is empty.
    QString SerieEscolhida() const;
    TClientDataSet &Certificados() const { return *cdsCertificados; }
    TDBGrid *Grade() const;

private:
    void doMontar(const QList<TInfoCertificado> &aCertificados);

    std::unique_ptr<Ui::TfrmCertificadoDigital> ui;
    std::unique_ptr<TClientDataSet> cdsCertificados;
};
