#include "app/ui/wizard/paso_validacion.h"

#include "app/core/destinatarios.h"
#include "app/core/matching.h"
#include "app/core/reparto.h"
#include "app/core/settings.h"
#include "app/core/validacion.h"
#include "app/ui/widgets.h"

#include <QVBoxLayout>

namespace tessivo::ui {

PasoValidacion::PasoValidacion(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    m_resumen = etiqueta_suave(QString());
    columna->addWidget(m_resumen);
    columna->addStretch(1);
}

PasoValidacion::~PasoValidacion() = default;

void PasoValidacion::construir(const std::vector<Destinatario>& destinatarios,
                               const std::optional<ResultadoEmparejamiento>& emparejamiento,
                               const std::vector<TipoDoc>& tipos_requeridos, const std::optional<Reparto>&) {
    m_filas = ValidationService(SettingsService().cargar()).construir_filas(destinatarios, emparejamiento,
                                                                             tipos_requeridos);
    m_resumen->setText(QStringLiteral("%1 destinatario(s) listos para enviar, %2 no se enviaran.")
                           .arg(enviables().size())
                           .arg(omitidas().size()));
    Q_EMIT cambio();
}

bool PasoValidacion::completo() const { return !enviables().empty(); }

std::vector<FilaValidacion> PasoValidacion::enviables() const {
    std::vector<FilaValidacion> salida;
    for (const FilaValidacion& f : m_filas)
        if (f.enviable()) salida.push_back(f);
    return salida;
}

std::vector<FilaValidacion> PasoValidacion::omitidas() const {
    std::vector<FilaValidacion> salida;
    for (const FilaValidacion& f : m_filas)
        if (!f.enviable()) salida.push_back(f);
    return salida;
}

} // namespace tessivo::ui
