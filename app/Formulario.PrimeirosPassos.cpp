/*
 * Builds the first-steps panel: a header with a hide button, a summary line, and a grid with one
 * row per step (numbered mark, title and explanation from TServicePrimeirosPassos, action button).
 * Each row's widgets are kept in m_linhas, so doAtualiza can restyle them from a list of step
 * situations without rebuilding anything. The step buttons emit passoEscolhido with their own
 * step, and the hide button emits ocultarSolicitado. IsFeito and Botao look rows up by step.
 */
#include "Formulario.PrimeirosPassos.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;
using TPasso = TServicePrimeirosPassos::TPasso;

namespace {
// Caption of a step's button while the step is pending; a value outside the switch gets an empty
// string.
QString TextoBotao(TPasso aPasso)
{
    switch (aPasso) {
    case TPasso::Emissor:
        return u"Cadastrar emissor"_s;
    case TPasso::Certificado:
        return u"Abrir emissores"_s;
    case TPasso::EmissorTrabalho:
        return u"Escolher emissor"_s;
    case TPasso::Cliente:
        return u"Abrir clientes"_s;
    case TPasso::Produto:
        return u"Abrir produtos"_s;
    }
    return QString();
}

// Badge styles for a 32 px mark: filled green when done, white with a blue outline when pending; a
// 16 px radius on a 32 px square draws a circle.
const QString kEstiloMarcaFeita
    = u"background: #10AC84; color: white; border-radius: 16px; font-size: 14pt; font-weight: bold;"_s;
const QString kEstiloMarcaPendente
    = u"background: white; color: #143A74; border: 2px solid #143A74; border-radius: 16px; font-size: 12pt; "
      "font-weight: bold;"_s;
} // namespace

TPainelPrimeirosPassos::TPainelPrimeirosPassos(QWidget *aPai)
    : QFrame(aPai)
{
    setObjectName(u"pnlPrimeirosPassos"_s);
    // Object-name selectors limit each rule to this panel, the step buttons or the hide button,
    // and child widgets inherit the sheet.
    setStyleSheet(u"#pnlPrimeirosPassos { background: white; border: 1px solid #DDDDDD; }"
                  "QLabel { border: none; color: #333333; }"
                  "QPushButton#btnPasso { background: #143A74; color: white; border: none; padding: 6px 14px; "
                  "font-weight: bold; } QPushButton#btnPasso:hover { background: #1E5299; }"
                  "QPushButton#btnPasso:disabled { background: #C8CED8; }"
                  "QPushButton#btnOcultar { border: none; color: #143A74; text-decoration: underline; }"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    layout->setSpacing(10);

    auto *cabecalho = new QHBoxLayout;
    auto *titulo = new QLabel(u"Primeiros passos"_s, this);
    titulo->setStyleSheet(u"font-size: 18pt; font-weight: bold; color: #143A74;"_s);
    cabecalho->addWidget(titulo);
    cabecalho->addStretch();
    m_ocultar = new QPushButton(u"Ocultar"_s, this);
    m_ocultar->setObjectName(u"btnOcultar"_s);
    m_ocultar->setCursor(Qt::PointingHandCursor);
    m_ocultar->setToolTip(u"Volta a aparecer pelo menu \"Primeiros Passos\"."_s);
    connect(m_ocultar, &QPushButton::clicked, this, &TPainelPrimeirosPassos::ocultarSolicitado);
    cabecalho->addWidget(m_ocultar);
    layout->addLayout(cabecalho);

    m_resumo = new QLabel(this);
    m_resumo->setWordWrap(true);
    m_resumo->setStyleSheet(u"font-size: 10pt; color: #555555;"_s);
    layout->addWidget(m_resumo);

    auto *grade = new QGridLayout;
    grade->setHorizontalSpacing(14);
    grade->setVerticalSpacing(12);
    // Column 1 (title and explanation) takes all the spare width, while marks and buttons keep
    // their own size.
    grade->setColumnStretch(1, 1);
    // This list sets the row order and the number on each mark: Emissor is 1 and Produto is 5.
    const QList<TPasso> passos
        = { TPasso::Emissor, TPasso::Certificado, TPasso::EmissorTrabalho, TPasso::Cliente, TPasso::Produto };
    for (int i = 0; i < passos.size(); ++i) {
        const TPasso passo = passos.at(i);
        auto *marca = new QLabel(QString::number(i + 1), this);
        marca->setFixedSize(32, 32);
        marca->setAlignment(Qt::AlignCenter);
        auto *texto = new QLabel(TServicePrimeirosPassos::Titulo(passo), this);
        auto *explicacao = new QLabel(TServicePrimeirosPassos::Explicacao(passo), this);
        explicacao->setWordWrap(true);
        auto *coluna = new QVBoxLayout;
        coluna->setSpacing(2);
        coluna->addWidget(texto);
        coluna->addWidget(explicacao);
        auto *botao = new QPushButton(TextoBotao(passo), this);
        botao->setObjectName(u"btnPasso"_s);
        botao->setCursor(Qt::PointingHandCursor);
        botao->setMinimumWidth(150);
        // Each lambda captures passo by value, so each button emits its own step.
        connect(botao, &QPushButton::clicked, this, [this, passo] { Q_EMIT passoEscolhido(passo); });
        grade->addWidget(marca, i, 0, Qt::AlignTop);
        grade->addLayout(coluna, i, 1);
        grade->addWidget(botao, i, 2, Qt::AlignTop);
        m_linhas.append({ passo, marca, texto, explicacao, botao, false });
    }
    layout->addLayout(grade);
    // An empty list paints every row as pending and the summary as "0 de 5".
    doAtualiza({});
}

void TPainelPrimeirosPassos::doAtualiza(const QList<TServicePrimeirosPassos::TSituacao> &aSituacao)
{
    int feitos = 0;
    for (int i = 0; i < m_linhas.size(); ++i) {
        TLinha &linha = m_linhas[i];
        // Reset first, so a step missing from aSituacao shows as pending instead of keeping an old
        // tick.
        linha.Feito = false;
        // When a step appears more than once, the last entry wins.
        for (const auto &situacao : aSituacao) {
            if (situacao.Passo == linha.Passo)
                linha.Feito = situacao.Feito;
        }
        feitos += linha.Feito ? 1 : 0;
        // A done row shows a check mark in place of its number.
        linha.Marca->setText(linha.Feito ? u"✓"_s : QString::number(i + 1));
        linha.Marca->setStyleSheet(linha.Feito ? kEstiloMarcaFeita : kEstiloMarcaPendente);
        // A done row greys both title and explanation; a pending one uses a dark title and a
        // mid-grey explanation.
        const QString cor = linha.Feito ? u"#8A8A8A"_s : u"#222222"_s;
        linha.Titulo->setStyleSheet(u"font-size: 11pt; font-weight: bold; color: %1;"_s.arg(cor));
        linha.Explicacao->setStyleSheet(u"font-size: 9pt; color: %1;"_s.arg(linha.Feito ? cor : u"#555555"_s));
        // A done step keeps its button: the user may want to go back there.
        linha.Botao->setText(linha.Feito ? u"Ver"_s : TextoBotao(linha.Passo));
    }
    // Only when every row is done does the ready message appear; otherwise, with 3 of 5 done, the
    // text ends "(3 de 5)".
    m_resumo->setText(feitos == m_linhas.size()
            ? u"Tudo pronto para emitir a primeira NF-e. Comece pela Homologação: as notas de teste não têm "
              "valor fiscal."_s
            : u"Siga estes passos para emitir a sua primeira NF-e. Cada passo é marcado sozinho quando "
              "estiver feito (%1 de %2)."_s.arg(feitos)
                  .arg(m_linhas.size()));
}

void TPainelPrimeirosPassos::resizeEvent(QResizeEvent *aEvento)
{
    // The base handler runs first, so the labels already have their new width when heights are
    // measured.
    QFrame::resizeEvent(aEvento);
    // The page's layout does not ask wrapped labels for their height at the width they get: a narrow
    // window would cut the explanations' second line.
    for (const TLinha &linha : std::as_const(m_linhas))
        linha.Explicacao->setMinimumHeight(linha.Explicacao->heightForWidth(linha.Explicacao->width()));
}

// Linear search over the rows; a step with no row reads as not done.
bool TPainelPrimeirosPassos::IsFeito(TServicePrimeirosPassos::TPasso aPasso) const
{
    for (const TLinha &linha : m_linhas) {
        if (linha.Passo == aPasso)
            return linha.Feito;
    }
    return false;
}

// A step with no row gives null.
QPushButton *TPainelPrimeirosPassos::Botao(TServicePrimeirosPassos::TPasso aPasso) const
{
    for (const TLinha &linha : m_linhas) {
        if (linha.Passo == aPasso)
            return linha.Botao;
    }
    return nullptr;
}
