/*
 * Builds the CFOP edit form and the CFOP search screen on the standard cadastro and consulta base
 * classes. The edit form binds its generated widgets to the dataset it is given. Each search hook
 * forwards to TServiceCfop with the screen's cdsRegistro, and doCriaCadastro opens the edit form
 * on that same dataset.
 */
#include "Formulario.Cfop.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Service.Cfop.h"

#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmCfopCadastro::TfrmCfopCadastro(TClientDataSet *aDts, QWidget *parent)
    : TfrmPadraoCadastro(aDts, parent)
{
    setObjectName(u"frmCfopCadastro"_s);
    setTitulo(u"CFOP"_s);
    auto *layout = new QVBoxLayout(pnlCampos());
    layout->setContentsMargins(0, 0, 0, 0);
    // The generated fields live on a child widget placed in the base class's pnlCampos.
    auto *campos = new QWidget(pnlCampos());
    m_campos.setupUi(campos);
    layout->addWidget(campos);
    m_campos.edtCfop->setDataSet(aDts);
    m_campos.edtCfop->setDataField(u"CFOP"_s);
    m_campos.edtCfop->setMaxLength(4);
    // Accepts up to four digits; shorter text is allowed while typing.
    m_campos.edtCfop->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,4}"_s), this));
    // The code is the key: an existing row keeps it.
    m_campos.edtCfop->setReadOnlyControl(aDts->State() == dsEdit);
    m_campos.memDescricao->setDataSet(aDts);
    m_campos.memDescricao->setDataField(u"DESCRICAO"_s);
    m_campos.memDescricao->setCharCase(ecUpperCase);
    m_campos.rgTipo->setItems({ u"ENTRADA"_s, u"SAÍDA"_s });
    // Values pair with items by position, so ENTRADA stores "E" in TIPO.
    m_campos.rgTipo->setValues({ u"E"_s, u"S"_s });
    m_campos.rgTipo->setDataSet(aDts);
    m_campos.rgTipo->setDataField(u"TIPO"_s);
    m_campos.rgOperacao->setItems({ u"DENTRO"_s, u"FORA"_s, u"EXTERIOR"_s });
    // Here "E" in OPERACAO means EXTERIOR; it is a different column from TIPO.
    m_campos.rgOperacao->setValues({ u"D"_s, u"F"_s, u"E"_s });
    m_campos.rgOperacao->setDataSet(aDts);
    m_campos.rgOperacao->setDataField(u"OPERACAO"_s);
}

void TfrmCfopCadastro::doGravar()
{
    TServiceCfop::doGravar(*dts());
}

TfrmCfopConsulta::TfrmCfopConsulta(QWidget *parent)
    : TfrmPadraoConsulta(parent)
{
    setObjectName(u"frmCfopConsulta"_s);
    setTitulo(u"CADASTRO - CFOP"_s);
    setDica(u"DIGITE O CFOP OU DESCRIÇÃO"_s);
    Grid()->AddColumn(u"CFOP"_s, u"CFOP"_s, QString(), 80);
    Grid()->AddColumn(u"DESCRICAO"_s, u"Descrição"_s, QString(), 480);
    Grid()->AddColumn(u"TIPO"_s, u"Entrada/Saída"_s, QString(), 110);
    Grid()->AddColumn(u"OPERACAO"_s, u"Operação UF"_s, QString(), 110);
}

void TfrmCfopConsulta::doPesquisarRegistro(const QString &aTermo)
{
    TServiceCfop::doConsultarCfop(aTermo, *cdsRegistro);
}

void TfrmCfopConsulta::doExcluirRegistro()
{
    // Deletes by the CFOP of the current row, read as an integer.
    TServiceCfop::doExcluiCfop(cdsRegistro->FieldByName(u"CFOP"_s).AsInteger());
}

TfrmPadraoCadastro *TfrmCfopConsulta::doCriaCadastro()
{
    // The form shares cdsRegistro, so what it saves is the search screen's current row.
    return new TfrmCfopCadastro(cdsRegistro, this);
}

void TfrmCfopConsulta::doNovoRegistro()
{
    TServiceCfop::doNovoRegistro(*cdsRegistro);
}
