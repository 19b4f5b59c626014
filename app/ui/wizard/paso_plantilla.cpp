/*
 * Lists the stored templates that match the search text and previews the selected one. recargar
 * rebuilds the list from PlantillaRepo on every edit of the search field and always leaves no item
 * selected. elegir then reads the selected template again by its id, renders its subject and body
 * with example values, the signature when the template asks for it and the notice, and keeps it in
 * m_plantilla. Both paths end in cambio, so the wizard can check completo again.
 */
#include "app/ui/wizard/paso_plantilla.h"

#include "app/core/aviso.h"
#include "app/core/firma.h"
#include "app/core/plantillas_service.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/error.h"
#include "app/ui/visor_seguro.h"
#include "app/ui/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QVBoxLayout>

namespace tessivo::ui {

PasoPlantilla::PasoPlantilla(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->addWidget(etiqueta_suave(QStringLiteral(
        "Elija la plantilla del correo. La plantilla declara que documentos espera adjuntar, lo que precarga el "
        "paso 4.")));

    auto* divisor = new QSplitter(Qt::Horizontal);
    divisor->setChildrenCollapsible(false);
    auto* izquierda = new Tarjeta(QStringLiteral("Plantillas"));
    m_buscador = izquierda->agregar(new QLineEdit);
    m_buscador->setObjectName(QStringLiteral("buscarPlantilla"));
    m_buscador->setPlaceholderText(QStringLiteral("Buscar por nombre o categoría..."));
    m_buscador->setProperty(PROPIEDAD_BUSQUEDA, true);
    m_buscador->setClearButtonEnabled(true);
    m_lista = izquierda->agregar(new QListWidget, 1);
    m_lista->setObjectName(QStringLiteral("listaPlantillas"));
    m_lista->setStyleSheet(QStringLiteral("QListWidget::item { padding: 6px 8px; }"));
    // Long names are cut with an ellipsis (the whole text is the tooltip)
    // rather than scrolled sideways.
    m_lista->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lista->setTextElideMode(Qt::ElideRight);

    auto* derecha = new Tarjeta(QStringLiteral("Vista previa"));
    m_asunto = derecha->agregar(new QLabel(QStringLiteral("-")));
    m_asunto->setObjectName(QStringLiteral("asuntoPlantilla"));
    m_asunto->setStyleSheet(QStringLiteral("font-weight: 600;"));
    m_asunto->setWordWrap(true);
    m_asunto->setTextFormat(Qt::PlainText);
    m_documentos = derecha->agregar(new QLabel(QStringLiteral("-")));
    m_documentos->setObjectName(QStringLiteral("documentosPlantilla"));
    m_documentos->setWordWrap(true);
    m_visor = derecha->agregar(new VisorSeguro, 1);
    m_visor->setObjectName(QStringLiteral("cuerpoPlantilla"));

    divisor->addWidget(izquierda);
    divisor->addWidget(derecha);
    divisor->setStretchFactor(1, 1);
    divisor->setSizes({340, 620});
    columna->addWidget(divisor, 1);

    m_mensaje = new Mensaje;
    columna->addWidget(m_mensaje);

    // Each change to the search text lists the templates again and drops the current choice.
    connect(m_buscador, &QLineEdit::textChanged, this, &PasoPlantilla::recargar);
    connect(m_lista, &QListWidget::currentItemChanged, this, &PasoPlantilla::elegir);
    // Fills the list once at construction, with the search field still empty.
    recargar();
}

void PasoPlantilla::recargar() {
    // Emptying the list moves the current item to none, which drops the
    // choice; the signal is kept quiet so that it is dropped exactly once.
    {
        const QSignalBlocker bloqueo(m_lista);
        // Clearing without the blocker would fire currentItemChanged and run elegir an extra time.
        m_lista->clear();
    }
    const QString buscado = m_buscador->text();
    const auto plantillas = session_lectura([&](Sesion& s) { return PlantillaRepo(s).listar(buscado); });
    {
        const QSignalBlocker bloqueo(m_lista);
        for (const Plantilla& p : plantillas) {
            QString texto = p.nombre;
            // The category is appended only when it is present and not empty.
            if (p.categoria && !p.categoria->isEmpty()) texto += QStringLiteral("   \u00B7   ") + *p.categoria;
            auto* item = new QListWidgetItem(texto, m_lista);
            // The id is stored on the item so elegir can read the template fresh from the
            // database.
            item->setData(Qt::UserRole, p.id);
            item->setToolTip(texto);
        }
        // No template stays selected after a reload; the user has to pick again.
        m_lista->setCurrentItem(nullptr);
    }
    if (m_lista->count() == 0)
        m_mensaje->mostrar(QStringLiteral("No hay plantillas todavía. Cree una en la sección Plantillas o importe un "
                                          "archivo .tvpl."),
                           TipoMensaje::AVISO);
    else
        m_mensaje->ocultar();
    // Called by hand because the list's signals were blocked; with no current item it clears the
    // preview and emits cambio.
    elegir();
}

void PasoPlantilla::elegir() {
    const QListWidgetItem* item = m_lista->currentItem();
    if (!item) {
        m_plantilla.reset();
        m_asunto->setText(QStringLiteral("-"));
        m_documentos->setText(QStringLiteral("-"));
        m_visor->clear();
        Q_EMIT cambio();
        return;
    }
    const qint64 id = item->data(Qt::UserRole).toLongLong();
    const auto leida = session_lectura([id](Sesion& s) { return PlantillaRepo(s).por_id(id); });
    // If the id is no longer found, nothing changes: the earlier choice and its preview stay as
    // they were.
    if (!leida) return;
    m_plantilla = leida;

    QString asunto;
    QString cuerpo;
    // When rendering throws, the stored subject and an escaped error paragraph are shown instead,
    // so error text is never read as markup. Errors of the application's own type give their
    // mensaje(); any other std::exception gives what().
    try {
        std::tie(asunto, cuerpo) = TemplateService().vista_previa_ejemplo(*leida);
        // The signature is added only when the template includes it; the notice is always
        // appended.
        if (leida->incluir_firma) cuerpo += html_para_vista_previa(FirmaService().cargar());
        cuerpo += html(AvisoService().cargar());
    } catch (const ErrorTessivo& e) {
        asunto = leida->asunto;
        cuerpo = QStringLiteral("<p>No se pudo renderizar: ") + e.mensaje().toHtmlEscaped() + QStringLiteral("</p>");
    } catch (const std::exception& e) {
        asunto = leida->asunto;
        cuerpo = QStringLiteral("<p>No se pudo renderizar: ") + QString::fromUtf8(e.what()).toHtmlEscaped() +
                 QStringLiteral("</p>");
    }
    m_asunto->setText(QStringLiteral("Asunto: ") + asunto);
    QStringList etiquetas;
    // The required document kinds come from the template; with none, the label says "ninguno".
    for (TipoDoc tipo : leida->docs_requeridos()) etiquetas << etiqueta(tipo);
    m_documentos->setText(QStringLiteral("Documentos que adjunta: ") +
                          (etiquetas.isEmpty() ? QStringLiteral("ninguno") : etiquetas.join(QStringLiteral(", "))));
    m_visor->setHtml(cuerpo);
    Q_EMIT cambio();
}

}  // namespace tessivo::ui
