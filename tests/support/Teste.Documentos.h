#pragma once

#include <QByteArray>
#include <QString>

// Small hand-written documents of the NF-e family for tests that need one before (or apart from) the
// engine's own writer: valid against the official schemas once signed.
namespace QuillonTeste {

struct TDadosNFeTeste
{
    QString cnpjEmitente = QStringLiteral("11222333000181");
    int itens = 1;
    int numero = 123;
    int tpAmb = 2;
    bool comDeclaracao = true;
};

// An unsigned NFe (root NFe, infNFe with its Id and a consistent access key).
QByteArray doNFeExemplo(const TDadosNFeTeste &aDados = {});
// The 44-digit access key of doNFeExemplo(aDados).
QString doChaveExemplo(const TDadosNFeTeste &aDados = {});
// An unsigned disablement request (inutNFe / infInut) for the emitter's CNPJ.
QByteArray doInutilizacaoExemplo(const QString &aCnpj = QStringLiteral("11222333000181"));
// An unsigned cancellation event (evento / infEvento) for the emitter's CNPJ.
QByteArray doEventoExemplo(const QString &aCnpj = QStringLiteral("11222333000181"));

} // namespace QuillonTeste
