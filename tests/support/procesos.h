#pragma once
// Runs other programs from the tests: the independent readers that check the
// files we write (pdfinfo, pdffonts, pdftotext, openpyxl), tessivo-cli and
// the local peers of tests/peers.
#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace tessivo::pruebas {

struct Resultado {
    int codigo = -1;  // -1 when the program did not start, crashed or timed out
    QString salida;
    QString errores;
};

// Runs `programa` with `args`, feeding `entrada` on stdin; waits up to a minute.
Resultado ejecutar(const QString& programa, const QStringList& args, const QByteArray& entrada = {},
                   const QProcessEnvironment& entorno = QProcessEnvironment::systemEnvironment());
// Runs a Python snippet under Debian's interpreter; argv[1..] are `args`.
Resultado python(const QString& codigo, const QStringList& args = {});
// Runs the built tessivo-cli (it inherits TESSIVO_HOME from the test).
Resultado tessivo_cli(const QStringList& args,
                      const QProcessEnvironment& entorno = QProcessEnvironment::systemEnvironment());

// The objects of a JSON-lines file (the peers' request and event logs); empty when it is missing.
std::vector<QJsonObject> lineas_json(const QString& ruta);

// A peer of tests/peers run for the lifetime of one object: started with
// "--dir <its own temporary folder>" and `args`, ready once it has written
// listo.json there, stopped by closing its standard input.
class ProcesoPar {
public:
    ProcesoPar(const QString& guion, const QStringList& args);
    ~ProcesoPar();
    ProcesoPar(const ProcesoPar&) = delete;
    ProcesoPar& operator=(const ProcesoPar&) = delete;

    bool iniciado() const { return m_iniciado; }
    QString error() const { return m_error; }
    const QJsonObject& listo() const { return m_listo; }
    QString ruta(const QString& relativa) const { return m_dir.filePath(relativa); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_proceso;
    QJsonObject m_listo;
    bool m_iniciado = false;
    QString m_error;
};

}  // namespace tessivo::pruebas
