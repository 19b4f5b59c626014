#include "app/ui/wizard/paso_envio.h"

#include "app/core/envio.h"
#include "app/ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessivo::ui {

PasoEnvio::PasoEnvio(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    auto* fila = new QHBoxLayout;
    m_iniciar = new QPushButton(QStringLiteral("Iniciar envio"));
    m_iniciar->setObjectName(QStringLiteral("Primario"));
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"));
    m_cancelar->setEnabled(false);
    connect(m_iniciar, &QPushButton::clicked, this, &PasoEnvio::iniciar_solicitado);
    connect(m_cancelar, &QPushButton::clicked, this, &PasoEnvio::cancelar_solicitado);
    fila->addWidget(m_iniciar);
    fila->addWidget(m_cancelar);
    fila->addStretch(1);
    columna->addLayout(fila);
    m_barra = new QProgressBar;
    columna->addWidget(m_barra);
    m_detalle = new QLabel;
    m_detalle->setWordWrap(true);
    columna->addWidget(m_detalle);
    m_resumen = new Mensaje;
    columna->addWidget(m_resumen);
    columna->addStretch(1);
}

PasoEnvio::~PasoEnvio() = default;

void PasoEnvio::preparar(int cantidad) {
    m_terminado = false;
    m_barra->setRange(0, qMax(cantidad, 1));
    m_barra->setValue(0);
    m_detalle->setText(QStringLiteral("%1 correo(s) listos para enviar.").arg(cantidad));
    m_resumen->ocultar();
    m_iniciar->setEnabled(cantidad > 0);
    m_cancelar->setEnabled(false);
    Q_EMIT cambio();
}

void PasoEnvio::marcar_en_curso() {
    m_iniciar->setEnabled(false);
    m_cancelar->setEnabled(true);
    m_detalle->setText(QStringLiteral("Enviando..."));
}

void PasoEnvio::registrar(const ProgresoEnvio& progreso) {
    m_barra->setRange(0, qMax(progreso.total, 1));
    m_barra->setValue(progreso.indice);
}

void PasoEnvio::finalizar(const ResumenEnvio& resumen) {
    m_terminado = true;
    m_iniciar->setEnabled(false);
    m_cancelar->setEnabled(false);
    QString texto = QStringLiteral("Enviados: %1 de %2. Fallidos: %3.")
                        .arg(resumen.exitosos)
                        .arg(resumen.total)
                        .arg(resumen.fallidos);
    if (resumen.cancelado) texto += QStringLiteral(" Lote cancelado.");
    m_resumen->mostrar(texto, resumen.hubo_fallos() || resumen.cancelado ? TipoMensaje::AVISO : TipoMensaje::EXITO);
    Q_EMIT cambio();
}

void PasoEnvio::marcar_fallo(const QString& mensaje) {
    m_terminado = true;
    m_iniciar->setEnabled(true);
    m_cancelar->setEnabled(false);
    m_resumen->mostrar(mensaje, TipoMensaje::ERROR);
    Q_EMIT cambio();
}

bool PasoEnvio::completo() const { return m_terminado; }
QLabel* PasoEnvio::detalle() const { return m_detalle; }

} // namespace tessivo::ui
