/*
 * Splits a form body at its boundary, which parse_multipart reads from the Content-Type with
 * header_parameter; the same function then takes the names out of the parts' own headers.
 */
#include "fakes/multipart_form.h"

namespace murmex::fakes
{

QByteArray header_parameter(const QByteArray &header, const QByteArray &name)
{
    for (QByteArray piece : header.split(';')) {
        piece = piece.trimmed();
        if (piece.startsWith(name + '=')) {
            QByteArray value = piece.mid(name.size() + 1);
            // A quoted value loses its quotes and escapes: "a\"b" becomes a"b.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2).replace("\\\"", "\"").replace("\\\\", "\\");
            return value;
        }
    }
    return {};
}

QList<FormPart> parse_multipart(const QByteArray &content_type, const QByteArray &body)
{
    QList<FormPart> parts;
    const QByteArray boundary = header_parameter(content_type, "boundary");
    if (boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        // Two dashes after the delimiter mark the end of the form.
        if (body.mid(position, 2) == "--")
            break;
        position = body.indexOf("\r\n", position) + 2;
        const qsizetype head_end = body.indexOf("\r\n\r\n", position);
        // The line break before a delimiter belongs to the delimiter, so searching for both keeps
        // it out of the body. A part with no delimiter after it is dropped.
        const qsizetype next = body.indexOf("\r\n" + delimiter, head_end);
        if (head_end < 0 || next < 0)
            break;
        FormPart part;
        for (const QByteArray &line : body.mid(position, head_end - position).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray key = line.left(colon).trimmed().toLower(), value = line.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = header_parameter(value, "name");
                part.file_name = header_parameter(value, "filename");
            } else if (key == "content-type") {
                part.content_type = value;
                part.has_content_type = true;
            }
        }
        // Skips the 4 bytes that end the headers: with head_end 50 and next 60 the body is the 6
        // bytes from 54.
        part.body = body.mid(head_end + 4, next - head_end - 4);
        parts.append(part);
        // Past the line break, position is again at a delimiter, as the loop expects.
        position = next + 2;
    }
    return parts;
}

} // namespace murmex::fakes
