/*
 * Edit dialog and browse screen of the unit-of-measure register, whose key is the text symbol in
 * ID_UNIDADE rather than a number.
 */
#include "Formulario.UnidadeMedida.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Service.UnidadeMedida.h"

#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmUnidadeMedidaCadastro::TfrmUnidadeMedidaCadastro(TClientDataSet *aDts, QWidget *parent)
    : TfrmPadraoCadastro(aDts, parent)
{
    setObjectName(u"frmUnidadeMedidaCadastro"_s);
    setTitulo(u"UNIDADE DE MEDIDA"_s);
    auto *layout = new QVBoxLayout(pnlCampos());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *campos = new QWidget(pnlCampos());
    m_campos.setupUi(campos);
    layout->addWidget(campos);
    // The symbol edit reads the row's state when the dialog is built, so the row must already be
    // in edit state when doCriaCadastro runs for the symbol to be locked. Symbols take up to six
    // characters.
    m_campos.edtSigla->setDataSet(aDts);
    m_campos.edtSigla->setDataField(u"ID_UNIDADE"_s);
    m_campos.edtSigla->setCharCase(ecUpperCase);
    m_campos.edtSigla->setMaxLength(6);
    // The symbol is the key: an existing row keeps it.
    m_campos.edtSigla->setReadOnlyControl(aDts->State() == dsEdit);
    m_campos.edtUnidade->setDataSet(aDts);
    m_campos.edtUnidade->setDataField(u"UNIDADE"_s);
    m_campos.edtUnidade->setCharCase(ecUpperCase);
    m_campos.edtUnidade->setMaxLength(60);
}

void TfrmUnidadeMedidaCadastro::doGravar()
{
    // Saving goes straight to the unit service with the dialog's row.
    TServiceUnidadeMedida::doGravar(*dts());
}

TfrmUnidadeMedidaConsulta::TfrmUnidadeMedidaConsulta(QWidget *parent)
    : TfrmPadraoConsulta(parent)
{
    setObjectName(u"frmUnidadeMedidaConsulta"_s);
    setTitulo(u"CADASTRO - UNIDADE DE MEDIDA"_s);
    setDica(u"DIGITE A SIGLA OU A DESCRIÇÃO DA UNIDADE DE MEDIDA"_s);
    Grid()->AddColumn(u"ID_UNIDADE"_s, u"Sigla"_s, QString(), 90);
    Grid()->AddColumn(u"UNIDADE"_s, u"Descrição"_s, QString(), 500);
}

void TfrmUnidadeMedidaConsulta::doPesquisarRegistro(const QString &aTermo)
{
    TServiceUnidadeMedida::doConsultar(aTermo, *cdsRegistro);
}

void TfrmUnidadeMedidaConsulta::doExcluirRegistro()
{
    // The key is the symbol text, not a number.
    TServiceUnidadeMedida::doExcluir(cdsRegistro->FieldByName(u"ID_UNIDADE"_s).AsString());
}

TfrmPadraoCadastro *TfrmUnidadeMedidaConsulta::doCriaCadastro()
{
    return new TfrmUnidadeMedidaCadastro(cdsRegistro, this);
}

// Overridden empty: a new unit row starts with no prepared values, the same as the base default.
void TfrmUnidadeMedidaConsulta::doNovoRegistro() { }
