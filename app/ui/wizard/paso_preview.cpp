#include "app/ui/wizard/paso_preview.h"

#include "app/core/envio.h"
#include "app/ui/widgets.h"

#include <QVBoxLayout>

namespace tessivo::ui {

PasoPreview::PasoPreview(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    m_resumen = etiqueta_suave(QString());
    columna->addWidget(m_resumen);
    columna->addStretch(1);
}

PasoPreview::~PasoPreview() = default;

void PasoPreview::construir(const std::vector<PreparadoEnvio>& preparados, const std::vector<FilaValidacion>& omitidas,
                            const QStringList& avisos) {
    m_preparados = preparados;
    QString texto = QStringLiteral("%1 correo(s) preparados; %2 destinatario(s) no se enviaran.")
                        .arg(m_preparados.size())
                        .arg(omitidas.size());
    if (!avisos.isEmpty()) texto += QLatin1Char('\n') + avisos.join(QLatin1Char('\n'));
    m_resumen->setText(texto);
    Q_EMIT cambio();
}

bool PasoPreview::completo() const { return !m_preparados.empty(); }
std::vector<PreparadoEnvio> PasoPreview::preparados() const { return m_preparados; }

} // namespace tessivo::ui
