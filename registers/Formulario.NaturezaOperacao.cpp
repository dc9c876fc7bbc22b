/*
 * Nature-of-operation register. The browse screen shows code and description and delegates search
 * and delete to TServiceNaturezaOperacao. The edit window binds a single upper-case description of
 * at most 60 characters to the browse screen's current row and saves it through the same service.
 */
#include "Formulario.NaturezaOperacao.h"

#include "ClientDataSet.h"
#include "DBControls.h"
#include "DBGrid.h"
#include "Service.NaturezaOperacao.h"

#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

TfrmNaturezaOperacaoCadastro::TfrmNaturezaOperacaoCadastro(TClientDataSet *aDts, QWidget *parent)
    : TfrmPadraoCadastro(aDts, parent)
{
    setObjectName(u"frmNaturezaOperacaoCadastro"_s);
    setTitulo(u"NATUREZA DA OPERAÇÃO"_s);
    auto *layout = new QVBoxLayout(pnlCampos());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *campos = new QWidget(pnlCampos());
    m_campos.setupUi(campos);
    layout->addWidget(campos);
    m_campos.memDescricao->setDataSet(aDts);
    m_campos.memDescricao->setDataField(u"DESCRICAO"_s);
    m_campos.memDescricao->setCharCase(ecUpperCase);
    // Stops typing at 60 characters.
    m_campos.memDescricao->setMaxLength(60);
}

void TfrmNaturezaOperacaoCadastro::doGravar()
{
    TServiceNaturezaOperacao::doGravar(*dts());
}

TfrmNaturezaOperacaoConsulta::TfrmNaturezaOperacaoConsulta(QWidget *parent)
    : TfrmPadraoConsulta(parent)
{
    setObjectName(u"frmNaturezaOperacaoConsulta"_s);
    setTitulo(u"CADASTRO - NATUREZA DA OPERAÇÃO"_s);
    setDica(u"DIGITE A NATUREZA DA OPERAÇÃO"_s);
    Grid()->AddColumn(u"ID_NATOPERACAO"_s, u"Código"_s, QString(), 90);
    Grid()->AddColumn(u"DESCRICAO"_s, u"Natureza da Operação"_s, QString(), 600);
}

void TfrmNaturezaOperacaoConsulta::doPesquisarRegistro(const QString &aTermo)
{
    TServiceNaturezaOperacao::doConsultar(aTermo, *cdsRegistro);
}

void TfrmNaturezaOperacaoConsulta::doExcluirRegistro()
{
    // Deletes by the current row's ID_NATOPERACAO.
    TServiceNaturezaOperacao::doExcluir(cdsRegistro->FieldByName(u"ID_NATOPERACAO"_s).AsLargeInt());
}

TfrmPadraoCadastro *TfrmNaturezaOperacaoConsulta::doCriaCadastro()
{
    return new TfrmNaturezaOperacaoCadastro(cdsRegistro, this);
}

// Adds nothing after Append, so a new row opens with its fields as the table creates them.
void TfrmNaturezaOperacaoConsulta::doNovoRegistro() { }
