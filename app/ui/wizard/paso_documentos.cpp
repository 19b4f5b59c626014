#include "app/ui/wizard/paso_documentos.h"

#include "app/core/destinatarios.h"
#include "app/core/matching.h"
#include "app/core/reparto.h"
#include "app/domain.h"
#include "app/ui/widgets.h"

#include <QVBoxLayout>

namespace tessivo::ui {

// Until the document step proper arrives, every batch goes without attachments.
PasoDocumentos::PasoDocumentos(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->addWidget(etiqueta_suave(QStringLiteral("Este envio sale sin documentos adjuntos.")));
    columna->addStretch(1);
}

PasoDocumentos::~PasoDocumentos() = default;

void PasoDocumentos::preparar(const std::vector<TipoDoc>& requeridos, const std::vector<Destinatario>&,
                              const QDate&, bool) {
    m_requeridos = requeridos;
    Q_EMIT cambio();
}

bool PasoDocumentos::completo() const { return true; }
bool PasoDocumentos::sin_adjuntos() const { return true; }
std::optional<ResultadoEmparejamiento> PasoDocumentos::resultado() const { return std::nullopt; }
std::vector<TipoDoc> PasoDocumentos::tipos_requeridos() const { return m_requeridos; }
std::optional<Reparto> PasoDocumentos::reparto() const { return std::nullopt; }

} // namespace tessivo::ui
