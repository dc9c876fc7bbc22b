#include "Service.NfeNova.h"

#include "ClientDataSet.h"
#include "DataModule.Dados.h"
#include "Nfe.Status.h"
#include "Quillon.Erro.h"
#include "Service.Nfe.h"

#include <QRandomGenerator>

using namespace Qt::Literals::StringLiterals;

namespace {
// The issuer register's word for an issuer that was inactivated (it is never reactivated).
const QString INATIVO = u"INATIVO"_s;
const QString PRODUCAO = u"P"_s;
const QString HOMOLOGACAO = u"H"_s;
} // namespace

QList<QPair<QString, QVariant>> TServiceNfeNova::doValoresNovaNfe(const QDateTime &aAgora)
{
    if (!dmDados || dmDados->fIdEmpresaEmissora <= 0)
        throw EQuillon(u"Emissor não selecionado !"_s);
    const qint64 emissor = dmDados->fIdEmpresaEmissora;
    dmDados->doLocalizaEmissor();

    TNumeracaoNfe numeracao = TServiceNfe::doNumeracaoNovaNfe(emissor);
    // An issuer saved without an environment must not produce invoices that belong to none: such an
    // invoice would be numbered apart from every other and could never be sent. Homologation is the
    // side without fiscal value.
    if (numeracao.Ambiente != PRODUCAO && numeracao.Ambiente != HOMOLOGACAO) {
        numeracao.Ambiente = HOMOLOGACAO;
        numeracao.Numero = TServiceNfe::doGeraNumeroNfe(emissor, numeracao.Serie, HOMOLOGACAO);
    }

    return {
        { u"SERIE"_s, numeracao.Serie },
        { u"NUMERO"_s, numeracao.Numero },
        { u"AMBIENTE"_s, numeracao.Ambiente },
        { u"SITUACAO"_s, THelperStatusNfe::doLetra(TStatusNfe::tnfEmDigitacao) },
        { u"ID_EMPRESA"_s, emissor },
        { u"DT_EMISSAO"_s, aAgora },
        { u"DTHR_SAIDA"_s, aAgora },
        { u"TIPO_NFE"_s, 1 },
        { u"TIPO_EMISSAO"_s, 1 },
        { u"FINALIDADE"_s, 1 },
        { u"FORMA_PAGAMENTO"_s, 0 },
        { u"TIPOFRETE"_s, 1 },
        { u"DESTINO_OPERACAO"_s, 0 },
        { u"CLIENTE_CONSUMIDOR_FINAL"_s, 0 },
        { u"VOL_PESOLIQUIDO"_s, 0 },
        { u"USAR_ENDERECO_ENTREGA"_s, 0 },
        { u"VL_DESCONTO"_s, 0 },
        // The access key's random part: eight digits, never 99999999.
        { u"CODIGO_NUMERICO"_s, int(QRandomGenerator::system()->bounded(99999999)) },
    };
}

void TServiceNfeNova::doNovaNfe(TClientDataSet &aNfe, const QDateTime &aAgora)
{
    for (const auto &[coluna, valor] : doValoresNovaNfe(aAgora))
        aNfe.FieldByName(coluna).setValue(valor);
}

bool TServiceNfeNova::IsEmissorInativo()
{
    if (!dmDados)
        throw EQuillon(u"Emissor não selecionado !"_s);
    dmDados->doLocalizaEmissor();
    TClientDataSet &emissores = *dmDados->cdsEmissores;
    if (!emissores.Active() || emissores.IsEmpty())
        return false;
    return emissores.FieldByName(u"STATUS"_s).AsString().trimmed() == INATIVO;
}
