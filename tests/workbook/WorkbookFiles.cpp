/*
 * Turns one list of sheets and cells into .xls, .xlsx and .ods files, and alters the sizes and
 * check sums that a finished zip declares. The .xls route builds a Perl script and runs it, the
 * .xlsx route calls libxlsxwriter directly, and the .ods route builds XML text that passes through
 * writeOdsContent to writeZip. The declare functions all end in patchHeaders, which edits a zip
 * already on disk, so the file must be written and closed first. Failures are reported through a
 * false return.
 */
#include "tests/workbook/WorkbookFiles.h"

#include <minizip/zip.h>
#include <xlsxwriter.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>
#include <QtEndian>
#include <QtTest>

namespace hetong::test {

namespace {

// A Perl string literal in single quotes.
QString perlString(const QString& text) {
    QString out = text;
    // Backslashes are doubled before quotes are escaped; in the other order the backslash added
    // for a quote would itself be doubled and the literal would end early. With this order it's
    // becomes 'it\'s'.
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Double quotes are escaped along with the angle brackets and ampersand, so the result fits inside
// an attribute value as well as in element text.
QString xmlEscaped(const QString& text) {
    return text.toHtmlEscaped();
}

// A paragraph's text as OpenDocument writes it: runs of blanks and tabs as elements.
QString odsParagraph(const QString& text) {
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == QLatin1Char(' ')) {
            // XML readers of this format collapse plain blanks, so the run is counted and written
            // as one element: "a", two blanks, "b" gives a, a text:s with count 2, then b. A
            // single blank takes the same path with count 1.
            qsizetype n = 0;
            while (i < text.size() && text[i] == QLatin1Char(' ')) {
                ++n;
                ++i;
            }
            out += QStringLiteral("<text:s text:c=\"%1\"/>").arg(n);
        } else if (text[i] == QLatin1Char('\t')) {
            out += QStringLiteral("<text:tab/>");
            ++i;
        } else {
            // Escaping one UTF-16 unit at a time is harmless: the halves of a surrogate pair pass
            // through unchanged and stand side by side again in the output.
            out += xmlEscaped(QString(text[i]));
            ++i;
        }
    }
    return QStringLiteral("<text:p>") + out + QStringLiteral("</text:p>");
}

QString odsCell(const Cell& c) {
    switch (c.kind) {
        case Cell::Text: {
            QString body;
            // Each line becomes a paragraph of its own. Blank lines are kept, so "a\n\nb" gives
            // three paragraphs, and an empty text still gives one empty paragraph.
            for (const QString& line : c.text.split(QLatin1Char('\n'))) {
                body += odsParagraph(line);
            }
            return QStringLiteral("<table:table-cell office:value-type=\"string\">") + body +
                   QStringLiteral("</table:table-cell>");
        }
        case Cell::Number:
            // 17 significant digits are enough to read back the same double; 0.1 is written as
            // 0.10000000000000001. Both places marked %1 take the one argument.
            return QStringLiteral(
                       "<table:table-cell office:value-type=\"float\" office:value=\"%1\">"
                       "<text:p>%1</text:p></table:table-cell>")
                .arg(QString::number(c.number, 'g', 17));
        case Cell::Date:
            return QStringLiteral(
                       "<table:table-cell office:value-type=\"date\" office:date-value=\"%1\">"
                       "<text:p>%1</text:p></table:table-cell>")
                .arg(c.date.toString(Qt::ISODate));
        case Cell::Boolean:
            // Any number other than 0 counts as true. The attribute takes the lower-case word,
            // while the paragraph holds the upper-case text shown in the cell.
            return QStringLiteral(
                       "<table:table-cell office:value-type=\"boolean\" "
                       "office:boolean-value=\"%1\"><text:p>%2</text:p></table:table-cell>")
                .arg(c.number != 0 ? QStringLiteral("true") : QStringLiteral("false"),
                     c.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        case Cell::Formula:
            // The formula text brings its own equals sign, so "=1+2" becomes of:=1+2. Both
            // arguments go into a single arg call, so a %2 inside the formula is not mistaken for
            // the value's place.
            return QStringLiteral(
                       "<table:table-cell table:formula=\"of:%1\" office:value-type=\"float\" "
                       "office:value=\"%2\"><text:p>%2</text:p></table:table-cell>")
                .arg(xmlEscaped(c.text), QString::number(c.number, 'g', 17));
    }
    return QString();
}

}  // namespace

bool writeXls(const QString& path, const QList<Sheet>& sheets) {
    // The script goes out as UTF-8, and "use utf8" makes Perl read the literals in it that way.
    // The target path arrives as an argument, so it needs no quoting here.
    QString script = QStringLiteral(
        "use strict; use utf8; use Spreadsheet::WriteExcel;\n"
        "my $wb = Spreadsheet::WriteExcel->new($ARGV[0]) or die;\n"
        "my $date = $wb->add_format(num_format => 'yyyy-mm-dd');\nmy $ws;\n");
    for (const Sheet& sheet : sheets) {
        script += QStringLiteral("$ws = $wb->add_worksheet(%1);\n").arg(perlString(sheet.name));
        for (const Cell& c : sheet.cells) {
            // Row and column become the first two arguments of each Perl call: row 2, column 1
            // gives "2, 1".
            const QString at = QStringLiteral("%1, %2").arg(c.row).arg(c.column);
            switch (c.kind) {
                case Cell::Text:
                    script +=
                        QStringLiteral("$ws->write_string(%1, %2);\n").arg(at, perlString(c.text));
                    break;
                case Cell::Number:
                    script += QStringLiteral("$ws->write_number(%1, %2);\n")
                                  .arg(at, QString::number(c.number, 'g', 17));
                    break;
                case Cell::Date:
                    // The Perl writer expects a T after a date that has no time, as in
                    // '2024-03-05T'. Without the $date format the cell would show a bare serial
                    // number.
                    script += QStringLiteral("$ws->write_date_time(%1, '%2T', $date);\n")
                                  .arg(at, c.date.toString(Qt::ISODate));
                    break;
                case Cell::Boolean:
                    script += QStringLiteral("$ws->write_formula(%1, '=%2()', undef, '%2');\n")
                                  .arg(at, c.number != 0 ? QStringLiteral("TRUE")
                                                         : QStringLiteral("FALSE"));
                    break;
                case Cell::Formula:
                    // The undef fills the format argument, so that the number after it is taken as
                    // the formula's stored value.
                    script += QStringLiteral("$ws->write_formula(%1, %2, undef, %3);\n")
                                  .arg(at, perlString(c.text), QString::number(c.number, 'g', 17));
                    break;
            }
        }
    }
    script += QStringLiteral("$wb->close or die;\n");
    QTemporaryFile file;
    if (!file.open()) {
        return false;
    }
    file.write(script.toUtf8());
    // Closing flushes the script to disk before Perl opens it. The file keeps its name and is
    // deleted only when this object goes out of scope, so it must outlive the process.
    file.close();
    QProcess perl;
    perl.start(QStringLiteral("perl"), {file.fileName(), path});
    // The wait also returns false when Perl can't be started or runs longer than 60 seconds. What
    // Perl wrote to its error stream goes to the test log.
    if (!perl.waitForFinished(60000) || perl.exitCode() != 0) {
        qWarning("perl: %s", perl.readAllStandardError().constData());
        return false;
    }
    return QFile::exists(path);
}

bool writeXlsx(const QString& path, const QList<Sheet>& sheets, bool inlineStrings) {
    lxw_workbook_options options{};
    // Constant memory mode writes rows out as it goes and can't return to an earlier one, so the
    // cells must come in row order.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!wb) {
        return false;
    }
    lxw_format* date = workbook_add_format(wb);
    // The inner quotes mark the year, month and day signs as literal text in the number format.
    // The single m and d give no leading zero: 5 March 2024 shows as 2024年3月5日.
    format_set_num_format(date, "yyyy\"年\"m\"月\"d\"日\"");
    for (const Sheet& sheet : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.name.toUtf8().constData());
        for (const Cell& c : sheet.cells) {
            const auto row = lxw_row_t(c.row);
            const auto col = lxw_col_t(c.column);
            switch (c.kind) {
                case Cell::Text:
                    worksheet_write_string(ws, row, col, c.text.toUtf8().constData(), nullptr);
                    break;
                case Cell::Number:
                    worksheet_write_number(ws, row, col, c.number, nullptr);
                    break;
                case Cell::Date: {
                    lxw_datetime at{c.date.year(), c.date.month(), c.date.day(), 0, 0, 0};
                    worksheet_write_datetime(ws, row, col, &at, date);
                    break;
                }
                case Cell::Boolean:
                    worksheet_write_boolean(ws, row, col, c.number != 0, nullptr);
                    break;
                case Cell::Formula:
                    // The value is stored beside the formula, so a reader that doesn't calculate
                    // still finds a result.
                    worksheet_write_formula_num(ws, row, col, c.text.toUtf8().constData(), nullptr,
                                                c.number);
                    break;
            }
        }
    }
    // Closing is what assembles the file, and it also frees the workbook with its sheets and
    // formats, so none of these pointers may be used afterwards.
    return workbook_close(wb) == LXW_NO_ERROR;
}

bool writeOds(const QString& path, const QList<Sheet>& sheets) {
    QString body;
    for (const Sheet& sheet : sheets) {
        body += QStringLiteral("<table:table table:name=\"%1\">").arg(xmlEscaped(sheet.name));
        // Row -1 means that no row has been opened yet; column is the next free column in the open
        // row. Both only move forward correctly if the cells are sorted, since XML rows and cells
        // get their position from their order alone.
        int row = -1;
        int column = 0;
        for (const Cell& c : sheet.cells) {
            if (c.row != row) {
                if (row >= 0) {
                    body += QStringLiteral("</table:table-row>");
                }
                // Skipped rows are written as one repeated empty row. If the first cell is in row
                // 2, then 2 - (-1) - 1 = 2 empty rows come before it; for the next adjacent row
                // nothing is added.
                if (c.row > row + 1) {
                    body += QStringLiteral(
                                "<table:table-row table:number-rows-repeated=\"%1\">"
                                "<table:table-cell/></table:table-row>")
                                .arg(c.row - row - 1);
                }
                body += QStringLiteral("<table:table-row>");
                row = c.row;
                column = 0;
            }
            // The same for columns: after a cell in column 0, column is 1, so a cell in column 3
            // is preceded by 3 - 1 = 2 empty cells.
            if (c.column > column) {
                body += QStringLiteral("<table:table-cell table:number-columns-repeated=\"%1\"/>")
                            .arg(c.column - column);
            }
            body += odsCell(c);
            column = c.column + 1;
        }
        // Closes the last open row. A sheet without cells never opened one and becomes an empty
        // table.
        if (row >= 0) {
            body += QStringLiteral("</table:table-row>");
        }
        body += QStringLiteral("</table:table>");
    }
    return writeOdsContent(path, body);
}

bool writeOdsContent(const QString& path, const QString& spreadsheetBody) {
    // The body is inserted as it stands, so it must already be well-formed and escaped, and may
    // use only the prefixes declared here. The dc prefix is there for bodies passed in directly;
    // writeOds produces no dc elements.
    const QString content =
        QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<office:document-content "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" office:version=\"1.2\">"
            "<office:body><office:spreadsheet>%1</office:spreadsheet></office:body>"
            "</office:document-content>\n")
            .arg(spreadsheetBody);
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
        "<manifest:file-entry manifest:full-path=\"/\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
        "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
        "</manifest:manifest>\n";
    return writeZip(path, {{QStringLiteral("mimetype"),
                            QByteArray("application/vnd.oasis.opendocument.spreadsheet")},
                           {QStringLiteral("content.xml"), content.toUtf8()},
                           {QStringLiteral("META-INF/manifest.xml"), manifest}});
}

bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries) {
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        return false;
    }
    bool ok = true;
    for (const auto& [name, data] : entries) {
        zip_fileinfo info{};
        // The first failure makes ok false, and the short circuit then skips the remaining
        // entries. The zip64 argument of 0 keeps sizes in the plain 32-bit header fields, the ones
        // patchHeaders edits.
        ok = ok &&
             zipOpenNewFileInZip64(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0,
                                   nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, data.constData(), unsigned(data.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands on the left so that it runs even after a failed entry; it writes the central
    // directory and releases the handle.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

namespace {

// Changes a 32-bit field of an entry's headers: at `localAt` in its local header (unless
// `centralOnly`) and at `centralAt` in its central one.
bool patchHeaders(const QString& zipPath, const QString& entry, int localAt, int centralAt,
                  const std::function<quint32(quint32)>& change, bool centralOnly) {
    QFile file(zipPath);
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    QByteArray bytes = file.readAll();
    const QByteArray name = entry.toUtf8();
    int patched = 0;
    // Local headers (PK\3\4): name length at 26, name at 30. Central headers (PK\1\2): name
    // length at 28, name at 46.
    for (qsizetype at = 0; at + 46 < bytes.size(); ++at) {
        const bool local = bytes.mid(at, 4) == QByteArray("PK\x03\x04", 4);
        const bool central = bytes.mid(at, 4) == QByteArray("PK\x01\x02", 4);
        if (!(local && !centralOnly) && !central) {
            continue;
        }
        const int fieldAt = local ? localAt : centralAt;
        const int nameLengthAt = local ? 26 : 28;
        const int nameAt = local ? 30 : 46;
        const quint16 length = qFromLittleEndian<quint16>(bytes.constData() + at + nameLengthAt);
        // The stored length makes this an exact match: a longer name that merely begins with the
        // entry's name is passed over. Entries that share the name are all changed.
        if (bytes.mid(at + nameAt, length) == name) {
            char* field = bytes.data() + at + fieldAt;
            // Zip fields are little-endian whatever the machine. The change function is called
            // once per matching header with that header's own old value, so normally twice for an
            // entry.
            qToLittleEndian<quint32>(change(qFromLittleEndian<quint32>(field)), field);
            ++patched;
        }
    }
    // Reading left the position at the end, so without the seek the changed copy would be
    // appended. The length is unchanged, so the write covers the old contents exactly.
    file.seek(0);
    file.write(bytes);
    // False here means that no header carried the entry's name.
    return patched > 0;
}

}  // namespace

// Local headers (PK\3\4): check sum at 14, size at 22. Central headers (PK\1\2): 16 and 24.
bool declareSize(const QString& zipPath, const QString& entry, quint32 size, bool centralOnly) {
    // The old size is ignored. With centralOnly the local header keeps its value, so the two
    // headers can disagree.
    return patchHeaders(
        zipPath, entry, 22, 24, [size](quint32) { return size; }, centralOnly);
}

bool declareSize(const QString& zipPath, const QString& entry,
                 const std::function<quint32(quint32)>& change) {
    // Only the declaration changes, not the packed data: adding 1 for an entry of 100 bytes makes
    // both headers say 101 while it still unpacks to 100.
    return patchHeaders(zipPath, entry, 22, 24, change, false);
}

bool declareCrc(const QString& zipPath, const QString& entry, quint32 crc) {
    // The data stays as it was, so a reader that verifies the check sum finds a mismatch unless
    // crc is the true value.
    return patchHeaders(
        zipPath, entry, 14, 16, [crc](quint32) { return crc; }, false);
}

}  // namespace hetong::test
