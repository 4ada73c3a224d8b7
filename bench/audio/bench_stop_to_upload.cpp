// Stop → upload start: the time Recorder::stop takes for a take captured from the test desktop's microphone and kept
// on disk while captured, per upload format: the capture thread noticing the stop, the last block, trimming, and the
// upload file (Opus finished from the encoder that ran during the capture, FLAC and WAV written from the kept file).
// MURMEX_BENCH_SECONDS sets each take's length (default 3), MURMEX_BENCH_RUNS the takes per format (default 7).
#include "audio/recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using murmex::audio::Recorder;
using murmex::config::UploadFormat;

namespace
{

double at(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = std::max(1, qEnvironmentVariableIntValue("MURMEX_BENCH_SECONDS") ?: 3);
    const int runs = std::max(1, qEnvironmentVariableIntValue("MURMEX_BENCH_RUNS") ?: 7);
    QTextStream out(stdout);
    out << "Stop -> upload file ready, " << seconds << " s takes from the microphone, kept on disk, " << runs
        << " runs per format\n";
    QTemporaryDir folder;
    for (const UploadFormat format : { UploadFormat::wav, UploadFormat::flac, UploadFormat::opus }) {
        std::vector<double> stops;
        qint64 bytes = 0;
        for (int run = 0; run < runs; ++run) {
            Recorder recorder(QStringLiteral("mic"), 16000, 1, true);
            recorder.keep_folder = folder.path();
            recorder.upload_format = format;
            try {
                recorder.start();
                std::this_thread::sleep_for(std::chrono::seconds(seconds));
                QElapsedTimer timer;
                timer.start();
                const QString upload = recorder.stop();
                stops.push_back(double(timer.nsecsElapsed()) / 1e6);
                bytes = QFileInfo(upload).size();
                QFile::remove(upload);
            } catch (const std::exception &error) {
                out << "  " << murmex::config::name_of(format) << ": " << error.what() << "\n";
                break;
            }
            QFile::remove(recorder.kept_path());
        }
        out << QString("  %1  median %2 ms  p95 %3 ms  (n=%4, upload %5 bytes)\n")
                   .arg(murmex::config::name_of(format), -5)
                   .arg(at(stops, 0.5), 6, 'f', 1)
                   .arg(at(stops, 0.95), 6, 'f', 1)
                   .arg(stops.size())
                   .arg(bytes);
        out.flush();
    }
    return 0;
}
