#pragma once
// Step 6 of the send wizard: the last look at the batch before anything
// leaves. Every prepared message, recipient by recipient, with its addresses,
// subject, body (the signature image shown where the client will see it),
// attachments and their sizes; the rows left out; and the batch's warnings.
// The page only shows: the wizard prepares the messages and sends exactly
// the ones held here.
#include "app/core/envio.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;

namespace tessivo::ui {

class Mensaje;
class Metrica;
class VisorSeguro;

class PasoPreview : public QWidget {
    Q_OBJECT
public:
    explicit PasoPreview(QWidget* parent = nullptr);

    // Shows a new preview: the messages, the rows left out of the batch and
    // the warnings of avisos_previos.
    void construir(const std::vector<PreparadoEnvio>& preparados, const std::vector<FilaValidacion>& omitidas,
                   const QStringList& avisos);
    // The service of the batch: the test send goes through it (its settings,
    // its trusted authorities). Without one the test button stays disabled.
    void usar_servicio(std::shared_ptr<SendService> servicio);
    // Sends the message shown to the sender's own address, in the background;
    // `prueba_terminada` follows with the result in the test line.
    void enviar_prueba();
    bool probando() const { return m_probando; }

    // The messages of the current preview, as the wizard will send them.
    std::vector<PreparadoEnvio> preparados() const { return m_preparados; }
    // At least one message was prepared.
    bool completo() const { return !m_preparados.empty(); }

    // The body as the viewer shows it: the inline signature's content id
    // replaced by the image's file URI. The message itself keeps its cid.
    static QString cuerpo_para_vista(const PreparadoEnvio& preparado);

    QComboBox* selector() const { return m_selector; }
    QPushButton* boton_anterior() const { return m_anterior; }
    QPushButton* boton_siguiente() const { return m_siguiente; }
    // "Correo N de M" between the two buttons.
    QLabel* posicion() const { return m_posicion; }
    QLabel* linea_para() const { return m_para; }
    QLabel* linea_asunto() const { return m_asunto; }
    VisorSeguro* visor() const { return m_visor; }
    QListWidget* lista_adjuntos() const { return m_adjuntos; }
    QListWidget* lista_omitidos() const { return m_omitidos_lista; }
    Mensaje* avisos() const { return m_avisos; }
    QPushButton* boton_prueba() const { return m_probar; }
    Mensaje* linea_prueba() const { return m_linea_prueba; }
    Metrica* metrica_envian() const { return m_envian; }
    Metrica* metrica_omiten() const { return m_omiten; }
    Metrica* metrica_adjuntos() const { return m_total_adjuntos; }
    Metrica* metrica_peso() const { return m_peso; }
    // Messages that leave without a document their template names, or with
    // an empty variable in their text.
    Metrica* metrica_advertencias() const { return m_advertidos; }
    // The warnings of the message shown.
    Mensaje* aviso_correo() const { return m_aviso_correo; }
    QSplitter* divisor() const { return m_divisor; }

Q_SIGNALS:
    void cambio();
    void prueba_terminada();

private:
    void _mostrar();
    void _mover(int paso);

    std::vector<PreparadoEnvio> m_preparados;
    std::vector<FilaValidacion> m_omitidas;

    Metrica* m_envian;
    Metrica* m_omiten;
    Metrica* m_total_adjuntos;
    Metrica* m_peso;
    QComboBox* m_selector;
    QPushButton* m_anterior;
    QPushButton* m_siguiente;
    QLabel* m_posicion;
    QSplitter* m_divisor;
    QLabel* m_para;
    QLabel* m_asunto;
    VisorSeguro* m_visor;
    QListWidget* m_adjuntos;
    QListWidget* m_omitidos_lista;
    Mensaje* m_avisos;
    Mensaje* m_aviso_correo;
    Metrica* m_advertidos;
    QPushButton* m_probar;
    Mensaje* m_linea_prueba;
    std::shared_ptr<SendService> m_servicio;
    bool m_probando = false;
};

}  // namespace tessivo::ui
