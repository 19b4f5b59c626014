#include "app/log.h"

#include "app/config.h"

#include <QDir>

#include <spdlog/details/file_helper.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <mutex>
#ifdef Q_OS_WIN
#include <io.h>
#include <cstdio>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tessivo::log {
namespace {

// spdlog's level names are compiled in; the log uses Python-style names padded to 7.
class NivelFormatter : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        const char* nombre = "INFO";
        switch (msg.level) {
        case spdlog::level::warn: nombre = "WARNING"; break;
        case spdlog::level::err: nombre = "ERROR"; break;
        case spdlog::level::critical: nombre = "CRITICAL"; break;
        case spdlog::level::debug: nombre = "DEBUG"; break;
        case spdlog::level::trace: nombre = "TRACE"; break;
        default: break;
        }
        // Padded to 7, never cut: "CRITICAL" keeps its eighth letter.
        std::string s(nombre);
        if (s.size() < 7) s.resize(7, ' ');
        dest.append(s.data(), s.data() + s.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<NivelFormatter>(); }
};

std::mutex g_mutex;
std::vector<spdlog::sink_ptr> g_sinks;
std::function<QDateTime()> g_reloj;  // empty: the system clock

QString ruta_del_mes(const QString& mes) {
    return QDir(logs_dir()).filePath(QStringLiteral("tessivo_%1.log").arg(mes));
}

QString mes_de(const QDateTime& cuando) { return cuando.toString(QStringLiteral("yyyyMM")); }

// The monthly file. Each line goes to the file of its own time stamp's month,
// so a program left running over the turn of a month starts the new month's
// file with the first line it writes in that month.
class SumideroMensual final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit SumideroMensual(const QString& mes) : m_mes(mes) {
        m_archivo->open(ruta_del_mes(mes).toStdString(), false);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch());
        const QString mes = mes_de(QDateTime::fromMSecsSinceEpoch(ms.count()));
        if (mes != m_mes) cambiar_a(mes);
        spdlog::memory_buf_t linea;
        formatter_->format(msg, linea);
        m_archivo->write(linea);
    }
    void flush_() override { m_archivo->flush(); }

private:
    void cambiar_a(const QString& mes) {
        // The new file is opened before the old one is let go: when the logs
        // folder has become unusable the lines keep going to the old file.
        try {
            auto nuevo = std::make_unique<spdlog::details::file_helper>();
            nuevo->open(ruta_del_mes(mes).toStdString(), false);
            m_archivo = std::move(nuevo);
            m_mes = mes;
        } catch (const std::exception&) {}
    }

    QString m_mes;
    std::unique_ptr<spdlog::details::file_helper> m_archivo = std::make_unique<spdlog::details::file_helper>();
};

QDateTime ahora() {
    std::lock_guard lock(g_mutex);
    return g_reloj ? g_reloj() : QDateTime::currentDateTime();
}

std::shared_ptr<spdlog::logger> obtener(const char* nombre) {
    std::lock_guard lock(g_mutex);
    if (auto l = spdlog::get(nombre)) return l;
    auto l = std::make_shared<spdlog::logger>(nombre, g_sinks.begin(), g_sinks.end());
    l->set_level(spdlog::level::info);
    l->flush_on(spdlog::level::info);
    // Lines end in LF on every system, as the messages' own line breaks do
    // (spdlog would end them in CRLF on Windows): one format to read and compare.
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, std::string("\n"));
    f->add_flag<NivelFormatter>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e %* %n: %v");
    l->set_formatter(std::move(f));
    spdlog::register_logger(l);
    return l;
}

spdlog::log_clock::time_point instante() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_reloj) return spdlog::log_clock::now();
    }
    return spdlog::log_clock::time_point(std::chrono::duration_cast<spdlog::log_clock::duration>(
        std::chrono::milliseconds(ahora().toMSecsSinceEpoch())));
}

void escribir(const char* logger, spdlog::level::level_enum nivel, const QString& mensaje) {
    const QByteArray utf8 = mensaje.toUtf8();
    obtener(logger)->log(instante(), spdlog::source_loc{}, nivel,
                         spdlog::string_view_t(utf8.constData(), size_t(utf8.size())));
}

// A program started from the desktop may have no standard output at all.
bool hay_consola() {
#ifdef Q_OS_WIN
    return _fileno(stdout) >= 0 && _get_osfhandle(_fileno(stdout)) != -1;
#else
    return fcntl(STDOUT_FILENO, F_GETFD) != -1;
#endif
}

}  // namespace

QString configurar_log(bool con_consola) {
    const QString mes = mes_de(ahora());
    const QString ruta = ruta_del_mes(mes);
    {
        std::lock_guard lock(g_mutex);
        spdlog::drop_all();
        g_sinks.clear();
        g_sinks.push_back(std::make_shared<SumideroMensual>(mes));
        if (con_consola && hay_consola()) g_sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    }
    return ruta;
}

void cerrar_log() {
    std::lock_guard lock(g_mutex);
    spdlog::drop_all();
    g_sinks.clear();
}

void fijar_reloj(std::function<QDateTime()> reloj) {
    std::lock_guard lock(g_mutex);
    g_reloj = std::move(reloj);
}

void info(const char* l, const QString& m) { escribir(l, spdlog::level::info, m); }
void warning(const char* l, const QString& m) { escribir(l, spdlog::level::warn, m); }
void error(const char* l, const QString& m) { escribir(l, spdlog::level::err, m); }
void critical(const char* l, const QString& m) { escribir(l, spdlog::level::critical, m); }

}  // namespace tessivo::log
