/*
 * Footer message register for NF-e. The browse screen lists DESCRICAO and hands search, delete and
 * new-row defaults to TServiceMensagemRodape. The edit window binds the generated form's controls
 * to cdsRegistro, the row the browse screen has put into insert or edit, and saves through the
 * same service.
 */
#include "Formulario.MensagemRodape.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Service.MensagemRodape.h"

#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmMensagemRodapeCadastro::TfrmMensagemRodapeCadastro(TClientDataSet *aDts, QWidget *parent)
    : TfrmPadraoCadastro(aDts, parent)
{
    setObjectName(u"frmMensagemRodapeCadastro"_s);
    setTitulo(u"MENSAGEM RODAPÉ NF-E"_s);
    auto *layout = new QVBoxLayout(pnlCampos());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *campos = new QWidget(pnlCampos());
    // setupUi fills a plain child widget, which the zero-margin layout stretches over pnlCampos.
    m_campos.setupUi(campos);
    layout->addWidget(campos);
    m_campos.memDescricao->setDataSet(aDts);
    m_campos.memDescricao->setDataField(u"DESCRICAO"_s);
    m_campos.memDescricao->setCharCase(ecUpperCase);
    // The check box stores the strings "1" and "0" in MENSAGEM_PADRAO, not a boolean.
    m_campos.chkMensagemPadrao->setValueChecked(u"1"_s);
    m_campos.chkMensagemPadrao->setValueUnchecked(u"0"_s);
    m_campos.chkMensagemPadrao->setDataSet(aDts);
    m_campos.chkMensagemPadrao->setDataField(u"MENSAGEM_PADRAO"_s);
}

void TfrmMensagemRodapeCadastro::doGravar()
{
    TServiceMensagemRodape::doGravar(*dts());
}

TfrmMensagemRodapeConsulta::TfrmMensagemRodapeConsulta(QWidget *parent)
    : TfrmPadraoConsulta(parent)
{
    setObjectName(u"frmMensagemRodapeConsulta"_s);
    setTitulo(u"CADASTRO - MENSAGEM NF-E"_s);
    setDica(u"DIGITE A MENSAGEM"_s);
    Grid()->AddColumn(u"DESCRICAO"_s, u"Mensagem"_s, QString(), 760);
}

void TfrmMensagemRodapeConsulta::doPesquisarRegistro(const QString &aTermo)
{
    TServiceMensagemRodape::doConsultar(aTermo, *cdsRegistro);
}

void TfrmMensagemRodapeConsulta::doExcluirRegistro()
{
    // Deletes by the current row's key; the base class removes the row from the table only after
    // this returns without throwing.
    TServiceMensagemRodape::doExcluir(cdsRegistro->FieldByName(u"ID_MENSAGEM"_s).AsLargeInt());
}

TfrmPadraoCadastro *TfrmMensagemRodapeConsulta::doCriaCadastro()
{
    return new TfrmMensagemRodapeCadastro(cdsRegistro, this);
}

void TfrmMensagemRodapeConsulta::doNovoRegistro()
{
    // Called right after Append and before the edit window exists, so the window opens with these
    // defaults.
    TServiceMensagemRodape::doNovoRegistro(*cdsRegistro);
}
