#include "app/log.h"

#include "app/config.h"

#include <QDate>
#include <QDir>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <fcntl.h>
#include <unistd.h>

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
        std::string s(nombre);
        s.resize(7, ' ');
        dest.append(s.data(), s.data() + s.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<NivelFormatter>();
    }
};

std::mutex g_mutex;
std::vector<spdlog::sink_ptr> g_sinks;

std::shared_ptr<spdlog::logger> obtener(const char* nombre) {
    std::lock_guard lock(g_mutex);
    if (auto l = spdlog::get(nombre)) return l;
    auto l = std::make_shared<spdlog::logger>(nombre, g_sinks.begin(), g_sinks.end());
    l->set_level(spdlog::level::info);
    l->flush_on(spdlog::level::info);
    auto f = std::make_unique<spdlog::pattern_formatter>();
    f->add_flag<NivelFormatter>('*').set_pattern("%Y-%m-%d %H:%M:%S,%e %* %n: %v");
    l->set_formatter(std::move(f));
    spdlog::register_logger(l);
    return l;
}

void escribir(const char* logger, spdlog::level::level_enum nivel, const QString& mensaje) {
    const QByteArray utf8 = mensaje.toUtf8();
    obtener(logger)->log(nivel, std::string_view(utf8.constData(), size_t(utf8.size())));
}

} // namespace

QString configurar_log(bool con_consola) {
    const QString ruta = QDir(logs_dir()).filePath(
        QStringLiteral("tessivo_%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyyMM"))));
    {
        std::lock_guard lock(g_mutex);
        spdlog::drop_all();
        g_sinks.clear();
        g_sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(ruta.toStdString(), false));
        if (con_consola && fcntl(STDOUT_FILENO, F_GETFD) != -1)
            g_sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
    }
    return ruta;
}

void cerrar_log() {
    std::lock_guard lock(g_mutex);
    spdlog::drop_all();
    g_sinks.clear();
}

void info(const char* l, const QString& m) { escribir(l, spdlog::level::info, m); }
void warning(const char* l, const QString& m) { escribir(l, spdlog::level::warn, m); }
void error(const char* l, const QString& m) { escribir(l, spdlog::level::err, m); }
void critical(const char* l, const QString& m) { escribir(l, spdlog::level::critical, m); }

} // namespace tessivo::log
