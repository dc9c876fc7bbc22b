/*
 * Builds a frameless modal dialog that asks for a password under a reason text, plus a static
 * entry point that either shows the dialog or returns the answer of a registered responder
 * function without any window. The responder is kept in one file-level std::function, so setting
 * it affects every later doPedeSenha call until it is replaced.
 */
#include "Formulario.SenhaBanco.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {
// Empty until doDefineRespondedor stores a function. An empty std::function tests false, and that
// is what sends doPedeSenha to the real dialog.
TfrmSenhaBanco::TRespondedor g_respondedor;

const QString kEstiloBotao = u"QPushButton { color: white; background: #2980B9; border: 2px solid white; "
                             "border-radius: 6px; padding: 6px 22px; font-weight: bold; } "
                             "QPushButton:focus { text-decoration: underline; }"_s;
} // namespace

TfrmSenhaBanco::TfrmSenhaBanco(const QString &aMotivo, QWidget *aPai)
    : QDialog(aPai)
    , m_senha(new QLineEdit(this))
    , m_motivo(new QLabel(this))
{
    setObjectName(u"frmSenhaBanco"_s);
    setWindowTitle(u"Senha do banco de dados"_s);
    // The window is frameless, so it closes only through the two buttons, through Enter on the
    // default button, or through Escape, which QDialog maps to reject.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setStyleSheet(u"TfrmSenhaBanco { background: #2980B9; } QLabel { color: white; }"_s);

    auto *titulo = new QLabel(u"SENHA DO BANCO DE DADOS"_s, this);
    titulo->setAlignment(Qt::AlignCenter);
    titulo->setStyleSheet(u"font-weight: bold; font-size: 14pt;"_s);

    m_motivo->setWordWrap(true);
    m_motivo->setAlignment(Qt::AlignCenter);
    m_motivo->setText(aMotivo
        + u"\n\nInforme a senha do banco de dados. Ela será gravada protegida para este "
          u"usuário deste computador."_s);

    auto *rotulo = new QLabel(u"Senha:"_s, this);
    m_senha->setObjectName(u"edtSenha"_s);
    m_senha->setEchoMode(QLineEdit::Password);
    m_senha->setMinimumWidth(260);
    rotulo->setBuddy(m_senha);

    auto *gravar = new QPushButton(u"GRAVAR"_s, this);
    gravar->setObjectName(u"btnGravar"_s);
    // As the default button, GRAVAR fires when Enter is pressed in the password field, so typing
    // the password and pressing Enter accepts the dialog.
    gravar->setDefault(true);
    gravar->setStyleSheet(kEstiloBotao);
    auto *cancelar = new QPushButton(u"CANCELAR"_s, this);
    cancelar->setObjectName(u"btnCancelar"_s);
    cancelar->setStyleSheet(kEstiloBotao);
    connect(gravar, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto *linhaSenha = new QHBoxLayout;
    linhaSenha->addStretch();
    linhaSenha->addWidget(rotulo);
    linhaSenha->addWidget(m_senha);
    linhaSenha->addStretch();
    auto *botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(gravar);
    botoes->addSpacing(20);
    botoes->addWidget(cancelar);
    botoes->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 20, 30, 20);
    layout->setSpacing(14);
    layout->addWidget(titulo);
    layout->addWidget(m_motivo);
    layout->addLayout(linhaSenha);
    layout->addLayout(botoes);

    // The same full-width band as the alert dialogs.
    if (const QScreen *tela = QGuiApplication::primaryScreen())
        setFixedWidth(tela->availableGeometry().width());
    // Focus is set at the end, so typing goes straight into the password field when the dialog
    // opens.
    m_senha->setFocus();
}

TfrmSenhaBanco::~TfrmSenhaBanco() = default;

QString TfrmSenhaBanco::Senha() const
{
    return m_senha->text();
}

void TfrmSenhaBanco::doDefineRespondedor(TRespondedor aRespondedor)
{
    g_respondedor = std::move(aRespondedor);
}

std::optional<QString> TfrmSenhaBanco::doPedeSenha(const QString &aMotivo, QWidget *aPai)
{
    // With a responder set, no widget is built and exec() never blocks. Its answer, including
    // nullopt, is returned unchanged.
    if (g_respondedor)
        return g_respondedor(aMotivo);
    TfrmSenhaBanco tela(aMotivo, aPai);
    // Any close other than accept, Escape included, gives nullopt rather than an empty string. An
    // accepted dialog with an empty field returns an empty QString.
    if (tela.exec() != QDialog::Accepted)
        return std::nullopt;
    return tela.Senha();
}
