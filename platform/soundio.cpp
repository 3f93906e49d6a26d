// Playing and recording sounds with Qt Multimedia, or with WAV files in the
// devices' place.
#include "platform/soundio.h"

#include "platform/events.h"
#include "platform/qtdialogloop.h"
#include "platform/sampledsound.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QCoreApplication>
#include <QBuffer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QPushButton>
#include <QVBoxLayout>

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Plays a 'snd ' handle and records a new one, through Qt's audio devices or, where a file path is
// set, through WAV files. Playing parses the handle into a SampledSound and leaves it sounding
// from `player` after the call returns. Recording runs a dialog whose loop is given recorderpass;
// that lets Recorder::take collect samples until Stop, the length limit or the end of the input
// file, and sndrecord builds the result into a handle. The paths come from the environment once,
// and the setters override them.
std::string inputfile, outputfile;
bool filesread = false;
int32_t plays = 0;
SoundRecorderScript recorderscript = nullptr;
void* recorderscriptarg = nullptr;
std::string laststatus;

// Whether a sound server takes connections at a local socket: a socket
// left behind by a server that has gone counts for nothing.
bool serverlistens(const std::string& path)
{
    sockaddr_un at{};
    // The path must leave room for a closing zero byte, which the zeroed structure supplies.
    if (path.empty() || path.size() >= sizeof at.sun_path)
        return false;
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // The socket is non-blocking, so a busy server cannot hold the program up: EAGAIN on a local
    // socket means its queue is full, which still proves a listener. errno is read before close
    // can change it.
    const bool up = connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 || errno == EAGAIN;
    close(fd);
    return up;
}

// Whether the machine has a sound server or a sound card with capture
// (`pcm` 'c') or playback ('p') devices, looked for without starting Qt's
// audio back end: with no server to reach, that back end leaves the
// program's other descriptors unserved and complains on the terminal.
bool audiodevices(char direction)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // When set, this variable decides alone, and the sockets and cards below are not tried.
    // "unix:/a/b" is tested as the path /a/b; a name without a leading slash counts as reachable.
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) {
        // A local server is asked; one on another host is taken at its word.
        std::string name = server;
        if (name.rfind("unix:", 0) == 0)
            name.erase(0, 5);
        return !name.empty() && (name[0] != '/' || serverlistens(name));
    }
    if (runtime &&
        (serverlistens(std::string(runtime) + "/pulse/native") || serverlistens(std::string(runtime) + "/pipewire-0")))
        return true;
    bool found = false;
    if (DIR* d = opendir("/dev/snd")) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // Device names end in their direction, as in pcmC0D0p for playback and pcmC0D0c for
            // capture.
            if (n.rfind("pcmC", 0) == 0 && !n.empty() && n.back() == direction)
                found = true;
        }
        closedir(d);
    }
    return found;
}

void readenvironment()
{
    if (filesread)
        return;
    // The setters call this function first, so the environment is read once and cannot later
    // replace a path they set.
    filesread = true;
    if (const char* v = std::getenv("QUORVEL_SOUND_INPUT"))
        inputfile = v;
    if (const char* v = std::getenv("QUORVEL_SOUND_OUTPUT"))
        outputfile = v;
}

std::string readwhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A frame of the device's format as an 8-bit offset-binary sample (its first channel).
uint8_t tosample(const QAudioFormat& f, const char* frame)
{
    switch (f.sampleFormat()) {
    case QAudioFormat::UInt8:
        return uint8_t(frame[0]);
    case QAudioFormat::Int16: {
        int16_t v;
        std::memcpy(&v, frame, 2);
        // The high byte runs from -128 to 127; adding 128 maps -32768 to 0, 0 to 128 and 32767 to
        // 255.
        return uint8_t((v >> 8) + 128);
    }
    case QAudioFormat::Int32: {
        int32_t v;
        std::memcpy(&v, frame, 4);
        return uint8_t((v >> 24) + 128);
    }
    case QAudioFormat::Float: {
        float v;
        std::memcpy(&v, frame, 4);
        // Clamped first because the scaled value must fit a byte: 1.0 gives 255 and -1.0 gives 1.
        v = v < -1 ? -1 : v > 1 ? 1 : v;
        return uint8_t(int(v * 127.0f) + 128);
    }
    default:
        return 128;
    }
}

// The one sound playing: a new one stops it.
struct Player {
    std::unique_ptr<QAudioSink> sink;
    std::unique_ptr<QBuffer> data;
};
Player player;
bool playerheld = false;

// The sink goes before the application does.
void dropplayer()
{
    // The sink reads from the buffer, so it goes first.
    player.sink.reset();
    player.data.reset();
}

bool playondevice(const SampledSound& sound)
{
    if (!audiodevices('p'))
        return false;
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat f;
    f.setSampleRate(int(sound.rate));
    f.setChannelCount(1);
    f.setSampleFormat(QAudioFormat::UInt8);
    QByteArray bytes(reinterpret_cast<const char*>(sound.samples.data()), qsizetype(sound.samples.size()));
    // The fallback widens each sample to signed 16 bits: 0 becomes -32768, 128 becomes 0 and 255
    // becomes 32512.
    if (!device.isFormatSupported(f)) {
        f.setSampleFormat(QAudioFormat::Int16);
        QByteArray wide;
        wide.reserve(bytes.size() * 2);
        for (uint8_t v : sound.samples) {
            int16_t s = int16_t((int(v) - 128) << 8);
            wide.append(reinterpret_cast<const char*>(&s), 2);
        }
        bytes = wide;
    }
    if (!playerheld) {
        playerheld = true;
        qAddPostRoutine(dropplayer);
    }
    if (player.sink)
        player.sink->stop();
    // Replacing the sink destroys the old one while its buffer still exists; the next line may
    // then drop that buffer.
    player.sink = std::make_unique<QAudioSink>(device, f);
    player.data = std::make_unique<QBuffer>();
    player.data->setData(bytes);
    player.data->open(QIODevice::ReadOnly);
    // Returns at once and the sink goes on pulling from the buffer, which is why both are kept in
    // `player`.
    player.sink->start(player.data.get());
    return player.sink->error() == QAudio::NoError;
}

// ---- the recorder ----

struct Recorder {
    QDialog* dlg = nullptr;
    QLabel* status = nullptr;
    QPushButton *record = nullptr, *stop = nullptr, *play = nullptr, *save = nullptr;
    // The input: a device, or a file's samples fed at their own pace.
    std::unique_ptr<QAudioSource> source;
    // Belongs to `source` and dies with it, so both are cleared together.
    QIODevice* sourcedata = nullptr;
    SampledSound file;
    size_t fileat = 0;
    QElapsedTimer clock;
    bool recording = false;
    SampledSound taken;

    void show(const QString& text) { status->setText(text); }
    void buttons()
    {
        record->setEnabled(!recording);
        stop->setEnabled(recording);
        play->setEnabled(!recording && !taken.samples.empty());
        save->setEnabled(!recording && !taken.samples.empty());
    }
    QString seconds() const
    {
        return QString::number(double(taken.samples.size()) / double(taken.rate ? taken.rate : 1), 'f', 1);
    }

    void start()
    {
        taken = SampledSound{};
        std::string why;
        if (!inputfile.empty()) {
            std::string bytes = readwhole(inputfile);
            if (!wavparse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &file, &why)) {
                show(QString::fromStdString("The input " + inputfile + " cannot be read: " + why));
                return;
            }
            taken.rate = file.rate;
            fileat = 0;
        } else {
            QAudioDevice device = audiodevices('c') ? QMediaDevices::defaultAudioInput() : QAudioDevice();
            if (device.isNull()) {
                show("There is no audio input to record from.");
                return;
            }
            QAudioFormat f;
            f.setSampleRate(int(kSoundRecordRate));
            f.setChannelCount(1);
            f.setSampleFormat(QAudioFormat::Int16);
            // The preferred format may have several channels or another sample type; tosample
            // reduces each frame to what is kept.
            if (!device.isFormatSupported(f))
                f = device.preferredFormat();
            // The rate must fit the 16 bits sndbuild gives it, and a zero frame size would keep
            // the loop in take from advancing.
            if (f.sampleRate() <= 0 || f.sampleRate() > 0xFFFF || f.bytesPerFrame() <= 0) {
                show("The audio input records in a form that cannot be kept.");
                return;
            }
            source = std::make_unique<QAudioSource>(device, f);
            sourcedata = source->start();
            if (!sourcedata || source->error() != QAudio::NoError) {
                source.reset();
                sourcedata = nullptr;
                show("The audio input could not be opened.");
                return;
            }
            taken.rate = uint32_t(f.sampleRate());
        }
        recording = true;
        clock.start();
        show("Recording\u2026");
        buttons();
    }

    void finish()
    {
        // Stop, a full recording and the end of the dialog can all lead here, so a second call
        // must do nothing.
        if (!recording)
            return;
        if (source) {
            // Fetches what is still waiting while the source is alive; the device it reads from is
            // gone after the reset.
            take();
            source->stop();
            source.reset();
            sourcedata = nullptr;
        }
        recording = false;
        show(taken.samples.empty() ? QString("Nothing was recorded.") : "Recorded " + seconds() + " seconds.");
        buttons();
        // Return keeps what was recorded (Record, disabled, gave the focus away).
        if (save->isEnabled())
            save->setFocus();
        else
            record->setFocus();
    }

    // Takes what the input has given since the last pass; true when the
    // recording is full or the input file has ended.
    bool take()
    {
        if (source && sourcedata) {
            const QAudioFormat f = source->format();
            QByteArray got = sourcedata->readAll();
            const int frame = f.bytesPerFrame();
            for (qsizetype at = 0; at + frame <= got.size() && taken.samples.size() < kSoundMaxSamples; at += frame)
                taken.samples.push_back(tosample(f, got.constData() + at));
        } else {
            // Milliseconds times rate over 1000 is how many samples should have arrived: 500 ms at
            // 22050 Hz gives 11025. Counting from the start keeps uneven passes from adding up to
            // drift.
            const size_t due = size_t(double(clock.elapsed()) * file.rate / 1000.0);
            while (fileat < file.samples.size() && fileat < due && taken.samples.size() < kSoundMaxSamples)
                taken.samples.push_back(file.samples[fileat++]);
            if (fileat >= file.samples.size())
                return true;
        }
        // The limit counts samples, not time: 220500 last ten seconds at 22050 Hz but five at
        // 44100 Hz.
        return taken.samples.size() >= kSoundMaxSamples;
    }

    void pass()
    {
        if (!recording)
            return;
        if (take())
            finish();
        else
            show("Recording\u2026 " + seconds() + " seconds");
    }
};

// Set only while the dialog loop runs, since it points to a local of sndrecord.
Recorder* recorder = nullptr;

void recorderpass(void* dlg, void*)
{
    // The recording moves on before the script runs, so a script sees the status of this pass.
    if (recorder)
        recorder->pass();
    if (recorderscript)
        recorderscript(dlg, recorderscriptarg);
}

} // namespace

bool sndplay(Handle sound)
{
    readenvironment();
    SampledSound s;
    if (!sound || !sndparse(hptr(sound), gethandlesize(sound), &s, nullptr) || s.samples.empty())
        return false;
    if (!outputfile.empty()) {
        // Each play replaces the file's contents, so it holds the last sound only.
        std::ofstream out(outputfile, std::ios::binary | std::ios::trunc);
        const std::string wav = wavbuild(s);
        out.write(wav.data(), std::streamsize(wav.size()));
        if (!out)
            return false;
        plays++;
        return true;
    }
    platforminit(nullptr, nullptr);
    if (!playondevice(s))
        return false;
    plays++;
    return true;
}

int32_t sndplaycount()
{
    return plays;
}

int32_t soundinputavailable()
{
    readenvironment();
    // A set path counts as an input without being opened; a bad file shows up in Recorder::start.
    if (!inputfile.empty())
        return 1;
    return audiodevices('c') ? 1 : 0;
}

Handle sndrecord(Point where, SoundIdleProc idle, void* arg)
{
    readenvironment();
    platforminit(nullptr, nullptr);
    QDialog dlg;
    dlg.setWindowTitle("Record Beep Sound");
    Recorder rec;
    rec.dlg = &dlg;
    auto* layout = new QVBoxLayout(&dlg);
    rec.status = new QLabel("Press Record, then make the sound.", &dlg);
    rec.status->setMinimumWidth(280);
    layout->addWidget(rec.status);
    auto* controls = new QHBoxLayout;
    rec.record = new QPushButton("Record", &dlg);
    rec.stop = new QPushButton("Stop", &dlg);
    rec.play = new QPushButton("Play", &dlg);
    for (QPushButton* b : {rec.record, rec.stop, rec.play}) {
        // Keeps these buttons from taking over Return, which belongs to Save as the default.
        b->setAutoDefault(false);
        controls->addWidget(b);
    }
    layout->addLayout(controls);
    auto* box = new QDialogButtonBox(&dlg);
    box->addButton(QDialogButtonBox::Cancel);
    rec.save = box->addButton("Save", QDialogButtonBox::AcceptRole);
    rec.save->setDefault(true);
    layout->addWidget(box);
    QObject::connect(rec.record, &QPushButton::clicked, [&] { rec.start(); });
    QObject::connect(rec.stop, &QPushButton::clicked, [&] { rec.finish(); });
    QObject::connect(rec.play, &QPushButton::clicked, [&] {
        // Plays through the same resource form that Save returns. The handle can go at once, since
        // sndplay works on its own copy of the samples.
        const std::string snd = sndbuild(rec.taken);
        Handle h = newhandlefrom(snd.data(), snd.size());
        sndplay(h);
        disposehandle(h);
    });
    QObject::connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    rec.buttons();
    dlg.move(where.h, where.v);
    recorder = &rec;
    rundialogloop(dlg, recorderpass, nullptr, idle, arg);
    recorder = nullptr;
    // A dialog closed while recording may still have an open source; finish must run while the
    // widgets it updates exist.
    if (rec.recording)
        rec.finish();
    // Null covers both a cancelled dialog and an empty recording; otherwise the caller receives a
    // new handle.
    if (dlg.result() != QDialog::Accepted || rec.taken.samples.empty())
        return nullptr;
    const std::string snd = sndbuild(rec.taken);
    return newhandlefrom(snd.data(), snd.size());
}

void setsoundinputfile(const std::string& path)
{
    readenvironment();
    inputfile = path;
}

void setsoundoutputfile(const std::string& path)
{
    readenvironment();
    outputfile = path;
}

void setsoundrecorderscript(SoundRecorderScript script, void* arg)
{
    recorderscript = script;
    recorderscriptarg = arg;
}

bool soundrecorderpress(void* dialog, const char* button)
{
    auto* dlg = static_cast<QDialog*>(dialog);
    if (!dlg)
        return false;
    // The ampersand marking a shortcut is removed before comparing. A disabled or hidden button is
    // not pressed, so the result tells whether a click happened.
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text().remove('&') == QString::fromUtf8(button) && b->isEnabled() && b->isVisible()) {
            b->click();
            return true;
        }
    return false;
}

const char* soundrecorderstatus(void* dialog)
{
    // Kept in a global so the returned pointer outlives the call; the next call overwrites it. A
    // dialog other than the recorder now running gives an empty string.
    laststatus = recorder && recorder->dlg == dialog ? recorder->status->text().toStdString() : std::string();
    return laststatus.c_str();
}
