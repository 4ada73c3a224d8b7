#pragma once

#include <QByteArray>
#include <QList>

// The parts of a multipart/form-data body as a server reads them.
namespace murmex::fakes
{

struct FormPart {
    QByteArray name;
    QByteArray file_name;
    QByteArray content_type;
    QByteArray body;
    bool has_content_type = false;
};

// A parameter of a header value such as `form-data; name="file"`, unquoted.
QByteArray header_parameter(const QByteArray &header, const QByteArray &name);
// Parts of a multipart/form-data body, in order.
QList<FormPart> parse_multipart(const QByteArray &content_type, const QByteArray &body);

} // namespace murmex::fakes
