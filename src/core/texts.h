#pragma once

#include <QString>

// Every text the user reads, in one place so that the Persian wording stays consistent.
namespace Texts {
inline QString addFiles() { return QStringLiteral("افزودن فایل +"); }
inline QString chooseOutput() { return QStringLiteral("انتخاب پوشه خروجی"); }
inline QString outputTooltip()
{
    return QStringLiteral("پوشهایی که فایلهای اینکود شده در آن ذخیره میشوند.\nبا کلیک بر روی این دکمه "
                          "میتوانید این آدرس را تغییر دهید.");
}
inline QString startEncoding() { return QStringLiteral("شروع اینکود"); }
inline QString introTitle() { return QStringLiteral("ZorvEncoder V1"); }
inline QString introHelp()
{
    return QStringLiteral(
        "پس از افزودن فایلها، تعیین تنظیمات و انتخاب پوشه خروجی، روی دکمه شروع اینکود کلیک کنید. با نگاه "
        "داشتن نشانگر ماوس بر روی عنوان هر تنظیم راهنمای آن نمایش داده میشود. با فعال کردن گزینه اینکود 1 "
        "دقیقه اول میتوانید کیفیت و حجم خروجی تنظیمات انتخابی را تست نمایید.");
}
inline QString introPlayers()
{
    return QStringLiteral("برای مشاهده ویدیوی خروجی در ویندوز از PotPlayer و در مک از IINA استفاده کنید. "
                          "پلیرهای دیگر مانند VLC ممکن است صدا و تصویر را به صورت ناهماهنگ پخش کنند.");
}
inline QString chooseOutputCaption() { return QStringLiteral("انتخاب پوشه ذخیره خروجی"); }
inline QString stopEncoding() { return QStringLiteral("توقف اینکود"); }
inline QString settingsHeading() { return QStringLiteral("تنظیمات"); }
inline QString idleOption() { return QStringLiteral("پردازش هنگام بیکاری سیستم"); }
inline QString testOption() { return QStringLiteral("اینکود 1 دقیقه اول برای تست"); }
inline QString monoOption() { return QStringLiteral("تبدیل صدا به مونو"); }
inline QString volumeLabel() { return QStringLiteral("تقویت صدا"); }
inline QString audioQualityLabel() { return QStringLiteral("کیفیت صدا"); }
inline QString videoQualityLabel() { return QStringLiteral("کیفیت تصویر"); }
inline QString resolutionLabel() { return QStringLiteral("رزولوشن"); }
inline QString frameRateLabel() { return QStringLiteral("فریم ریت"); }
inline QString idleTooltip()
{
    return QStringLiteral(
        "با فعال بودن این گزینه اینکود با اولویت پایینتری نسبت به دیگر برنامههای سیستم شما اجرا خواهد شد.");
}
inline QString testTooltip()
{
    return QStringLiteral("با فعال کردن این گزینه میتوانید کیفیت خروجی تنظیمات انتخابی را قبل از اینکود کل "
                          "فایل بررسی کنید.\nتنظیمات انتخابی به انتهای نام فایل خروجی اضافه میگردند.");
}
inline QString monoTooltip()
{
    return QStringLiteral(
        "فعال کردن این گزینه باعث ترکیب دو کانال صوتی فایل میشود.\nدر صورتی که نمیدانید صدای فایل ورودی "
        "استریو هست یا نه این گزینه را فعال بگذارید.\nفعال بودن این گزینه باعث پخش روانتر ویدیو میشود.");
}
inline QString volumeTooltip()
{
    return QStringLiteral("این مقدار درصد افزایش صدای فایل خروجی نسبت به ورودی است.\nدر صورتی که صدای فایل "
                          "ورودی از پیش بلند باشد تقویت آن باعث اعوجاج صدا خواهد شد.");
}
inline QString audioQualityTooltip()
{
    return QStringLiteral("کیفیت صدای 14 مقدار پیشفرض و خروجی آن قابل قبول است.\nکاهش این مقدار باعث کاهش "
                          "حجم فایل خروجی و پخش روانتر آن خواهد شد.");
}
inline QString videoQualityTooltip()
{
    return QStringLiteral("کیفیت تصویر 14 مقدار پیشفرض و خروجی آن قابل قبول است.\nکاهش این مقدار باعث کاهش "
                          "حجم فایل خروجی و پخش روانتر آن خواهد شد.");
}
inline QString resolutionTooltip()
{
    return QStringLiteral(
        "این مقدار حداکثر عرض یا ارتفاع تصویر (هر کدام بیشتر باشد) را تعیین میکند.\nدر صورت کوچکتر بودن "
        "ویدیوی ورودی تغییری ایجاد نخواهد شد.\nهر چه این مقدار کمتر باشد ویدیو روانتر پخش خواهد شد.");
}
inline QString frameRateTooltip()
{
    return QStringLiteral("این گزینه حداکثر تعداد فریم در ثانیه ویدیو خروجی را تعیین میکند.\nهر چه این مقدار "
                          "کمتر باشد پخش ویدیو روانتر خواهد بود.");
}
inline QString warningLead() { return QStringLiteral("توجه:"); }
inline QString warningNote()
{
    return QStringLiteral(
        "خروجی این تنظیمات در نسخه وب و موبایلهای قدیمی ممکن است با لگ پخش شود. لطفا نسخه پیچیدگی پایین "
        "(رزولوشن 1024 با فریم ریت 24 یا رزولوشن 1280 با فریم ریت 15) را نیز اینکود و آپلود کنید.");
}
inline QString closeButton() { return QStringLiteral("بستن"); }
inline QString toolsMissing()
{
    return QStringLiteral("فایل ffprobe یا ffmpeg در پوشه برنامه وجود ندارد. لطفا این دو فایل را از فایل زیپ "
                          "دانلود شده همراه برنامه کپی کنید.");
}
inline QString probeProcessError() { return QStringLiteral("خطای %1 هنگام اجرای ffprobe روی داد."); }
inline QString probeReadError() { return QStringLiteral("خطایی در خواندن اطلاعات فایل روی داد."); }
inline QString multipleAudio() { return QStringLiteral("این فایل بیش از یک ترک صوتی دارد."); }
inline QString multipleVideo() { return QStringLiteral("این فایل بیش از یک ترک تصویری دارد."); }
inline QString addFilesCaption() { return QStringLiteral("انتخاب فایلها"); }
inline QString encoderProcessError() { return QStringLiteral("خطای %1 هنگام اجرای ffmpeg روی داد."); }
inline QString encoderFailed()
{
    return QStringLiteral(
        "خطایی در پردازش این فایل روی داد. لطفا لاگ برنامه را در پوشه خروجی انتخاب شده بررسی نمایید.");
}
inline QString incompleteOutput()
{
    return QStringLiteral(
        "خروجی این فایل ناقص است. لطفا لاگ برنامه را در پوشه خروجی انتخاب شده بررسی نمایید.");
}
inline QString shorterOutput()
{
    return QStringLiteral("خروجی از فایل ورودی کوتاه‌تر است.");
}
// An HDR video encoded with its colours as they were: the ffmpeg in use has no zscale filter to map them.
inline QString colourNotMapped()
{
    return QStringLiteral(
        "رنگ‌های این ویدیوی HDR تبدیل نشد، چون ffmpeg فیلتر zscale را ندارد؛ ممکن است "
        "کم‌رنگ دیده شوند.");
}
inline QString outputFolderUnavailable()
{
    return QStringLiteral("پوشه خروجی در دسترس نیست یا اجازه نوشتن در آن وجود ندارد.");
}
// A file whose name is not valid UTF-8: the program can neither open nor name it.
inline QString unnamedFile()
{
    return QStringLiteral(
        "نام این فایل UTF-8 معتبر نیست و برنامه نمی‌تواند "
        "آن را باز کند. لطفا نام فایل را تغییر دهید.");
}
inline QString diskFull() { return QStringLiteral("فضای خالی پوشه خروجی کافی نیست."); }
inline QString runSummary() { return QStringLiteral("اینکود %1 فایل به پایان رسید: %2 موفق، %3 ناموفق."); }
inline QString openOutputFolder() { return QStringLiteral("باز کردن پوشه خروجی"); }
// Asked when the window is closed while a run goes on.
inline QString closeWhileRunning() { return QStringLiteral("اینکود در حال انجام است. برنامه بسته شود؟"); }
inline QString closeProgram() { return QStringLiteral("بستن برنامه"); }
inline QString continueEncoding() { return QStringLiteral("ادامه اینکود"); }
// Asked at start-up when the program did not see the end of its last run.
inline QString resumeQuestion()
{
    return QStringLiteral(
        "اینکود قبلی کامل نشد. فایل‌های باقی‌مانده دوباره به فهرست افزوده "
        "شوند؟");
}
inline QString resumeRun() { return QStringLiteral("ادامه اینکود قبلی"); }
inline QString freshStart() { return QStringLiteral("شروع تازه"); }
// What a screen reader calls a row's delete button (an icon on screen) and the file list itself.
inline QString deleteFile() { return QStringLiteral("حذف فایل"); }
inline QString fileList() { return QStringLiteral("فهرست فایلها"); }
// The file being encoded and the number of files the run took.
inline QString runningWindowTitle() { return QStringLiteral("ZorvEncoder V1 — %1/%2"); }
// The speed and the time left; the right-to-left mark after the "x" keeps the Latin speed from pulling the
// separator and the time to its side.
inline QString speedLeft() { return QStringLiteral("سرعت %1x\u200F · %2 مانده"); }

// The run's list and what reaches the window during a run.
// A path that names a device, a FIFO or a socket rather than a file.
inline QString notAFile()
{
    return QStringLiteral(
        "این مسیر یک فایل معمولی نیست و اینکود نمی‌شود.");
}
// A row whose output another copy of the program (a window, the command line) is writing at the moment.
inline QString outputInUse() { return QStringLiteral("نسخه دیگری از برنامه در حال نوشتن همین خروجی است."); }
// Under the buttons while the run's list cannot be written (a full or read-only disk).
inline QString listNotKept()
{
    return QStringLiteral(
        "فهرست اجرا روی دیسک ذخیره نمی‌شود: اگر برنامه بسته شود، این اجرا قابل ادامه "
        "نیست.");
}
// The end-of-run summary when some rows were refused before encoding.
inline QString runSummaryWithRejected()
{
    return QStringLiteral("اینکود %1 فایل به پایان رسید: %2 موفق، %3 ناموفق، %4 رد شده.");
}
// Under the buttons while another copy of the program holds the run's list.
inline QString listHeldElsewhere()
{
    return QStringLiteral(
        "پنجره دیگری از برنامه فهرست اجرا را در دست دارد: اجرای این پنجره روی دیسک ذخیره "
        "نمی‌شود و اگر برنامه بسته شود، قابل ادامه نیست.");
}

// The window's reach beyond itself: keys, the About dialog, missing tools, the end of a run.
// Ctrl+Q, F5 and F1 as the tooltips name them.
inline QString startTooltip() { return QStringLiteral("شروع یا توقف اینکود (F5)"); }
inline QString aboutLink() { return QStringLiteral("درباره برنامه (F1)"); }
// The program's version, its tools' versions and the settings file's path.
inline QString aboutText()
{
    // Right to left as a whole, though its first word is Latin, which would otherwise turn the block around;
    // the left-to-right mark keeps a path's leading slash at its start.
    return QStringLiteral(
        "<div dir='rtl'><b>ZorvEncoder</b> نسخه %1<br>این برنامه نرم‌افزار آزاد است و با "
        "پروانه GPL "
        "نسخه 3 یا بالاتر "
        "(GPL-3.0-or-later) منتشر می‌شود.<br>قلم‌های برنامه با پروانه SIL Open "
        "Font "
        "License (OFL) منتشر "
        "شده‌اند.<br>FFmpeg: %2<br>فایل تنظیمات: \u200E%3</div>");
}
inline QString toolVersionUnknown() { return QStringLiteral("پیدا نشد"); }
inline QString toolsMissingLinux()
{
    return QStringLiteral("برنامه ffprobe یا ffmpeg پیدا نشد. لطفا FFmpeg را نصب کنید (sudo apt install "
                          "ffmpeg) یا این دو برنامه را در پوشه برنامه قرار دهید.");
}
// A tool that could not be started at all: %1 is ffprobe or ffmpeg.
inline QString toolNotFound() { return QStringLiteral("برنامه %1 پیدا نشد یا اجرا نشد."); }
// The choice beside the start button, and the countdown before it acts.
inline QString whenDoneNothing() { return QStringLiteral("پس از پایان: کاری نکن"); }
inline QString whenDoneSleep() { return QStringLiteral("پس از پایان: خواب"); }
inline QString whenDonePowerOff() { return QStringLiteral("پس از پایان: خاموش کردن"); }
inline QString whenDoneQuit() { return QStringLiteral("پس از پایان: بستن برنامه"); }
inline QString sleepCountdown()
{
    return QStringLiteral("اینکود به پایان رسید. رایانه تا %1 ثانیه دیگر به خواب "
                          "می‌رود.");
}
inline QString powerOffCountdown()
{
    return QStringLiteral("اینکود به پایان رسید. رایانه تا %1 ثانیه دیگر خاموش "
                          "می‌شود.");
}
inline QString quitCountdown()
{
    return QStringLiteral("اینکود به پایان رسید. برنامه تا %1 ثانیه دیگر بسته "
                          "می‌شود.");
}
inline QString cancel() { return QStringLiteral("لغو"); }
// %1 is the system's own reason.
// Pausing a run and ending it after the files in hand.
inline QString pauseRun() { return QStringLiteral("توقف موقت"); }
inline QString resumeRunning() { return QStringLiteral("ادامه"); }
inline QString pausedTitle() { return QStringLiteral("متوقف موقت"); }
inline QString finishInHand() { return QStringLiteral("پایان پس از فایل‌های در دست"); }
inline QString pauseTooltip()
{
    return QStringLiteral(
        "اینکود فایل‌های در دست متوقف می‌شود تا با دکمه ادامه از همان‌جا ادامه "
        "یابد.");
}
inline QString finishInHandTooltip()
{
    return QStringLiteral(
        "فایل‌هایی که در حال اینکود هستند تمام می‌شوند و فایل دیگری شروع "
        "نمی‌شود.");
}
inline QString powerActionFailed() { return QStringLiteral("خواب یا خاموش کردن رایانه انجام نشد: %1"); }

// Loudness normalisation.
inline QString loudnessOption() { return QStringLiteral("یکسان‌سازی بلندی صدا"); }
// %1 is the target in LUFS. The left-to-right marks keep each minus sign before its number.
inline QString loudnessTooltip()
{
    return QStringLiteral(
        "با فعال بودن این گزینه بلندی صدای هر فایل سنجیده می‌شود و به بلندی یکسان با "
        "فایل‌های دیگر (\u200E%1 LUFS) می‌رسد و اوج‌های آن زیر \u200E-1.5 dBTP نگه داشته "
        "می‌شوند.\nاین کار یک گذر سریع دیگر روی صدای هر فایل لازم دارد.\nتا این گزینه فعال است "
        "تقویت صدا به کار نمی‌رود.");
}
// A row while its job measures the sound, before the encode.
inline QString measuringLoudness() { return QStringLiteral("سنجش بلندی صدا"); }
inline QString silentNote()
{
    return QStringLiteral(
        "صدای این فایل تقریبا خاموش است و بلندی آن یکسان‌سازی نشد.");
}
inline QString limitedGainNote()
{
    return QStringLiteral(
        "بلندی صدا بدون گذشتن اوج‌ها از حد به هدف نمی‌رسید و افزایش آن محدود شد.");
}
inline QString loudnessMeasureFailed()
{
    return QStringLiteral("سنجش بلندی صدای این فایل ناموفق بود. لطفا لاگ برنامه را در پوشه خروجی انتخاب شده "
                          "بررسی نمایید.");
}
} // namespace Texts

// The end-of-run summary: how many files the run took, how many were encoded and how many failed.
// Rows refused before encoding (a probe's rejection, a name or a path that cannot be read) count among the
// files.
inline QString runSummaryText(int taken, int succeeded, int failed, int rejected = 0)
{
    if (rejected <= 0)
        return Texts::runSummary().arg(taken).arg(succeeded).arg(failed);
    return Texts::runSummaryWithRejected().arg(taken + rejected).arg(succeeded).arg(failed).arg(rejected);
}
