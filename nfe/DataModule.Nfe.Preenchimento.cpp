#include "DataModule.Nfe.h"

#include "Quillon.Erro.h"

using namespace Qt::Literals::StringLiterals;

namespace {
[[noreturn]] void pendente()
{
    throw EQuillon(u"[CARREGAR DADOS DA NF-E]\r\nPreenchimento da NF-e ainda não disponível nesta versão."_s);
}
} // namespace

void TdmNFe::doCarregaDadosPreenchimentoNFe(int, int, const QString &, qint64)
{
    pendente();
}
void TdmNFe::doPreencherDadosNFe()
{
    pendente();
}
void TdmNFe::doPreencherCabecalho()
{
    pendente();
}
void TdmNFe::doPreencherEmitente()
{
    pendente();
}
void TdmNFe::doPreencherDestinatario()
{
    pendente();
}
void TdmNFe::doPreencherTransportadora()
{
    pendente();
}
void TdmNFe::doPreencherVolume()
{
    pendente();
}
void TdmNFe::doPreencherNFeRerenciada()
{
    pendente();
}
void TdmNFe::doPreencherItens()
{
    pendente();
}
void TdmNFe::doPreencherFormaPagamento()
{
    pendente();
}
void TdmNFe::doPreencherTotalizadores()
{
    pendente();
}
void TdmNFe::doPreencherRodape()
{
    pendente();
}
bool TdmNFe::IsClienteConsumidorFinal() const
{
    pendente();
}
void TdmNFe::doValidarRegraNegocio()
{
    pendente();
}
TNotaFiscal &TdmNFe::NotaF()
{
    pendente();
}
