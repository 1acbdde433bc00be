#include "mlt_project.h"

#include <sstream>

std::string mltProject(const TwoPictureProject &p)
{
    const std::string last = std::to_string(p.frames - 1);
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<mlt LC_NUMERIC=\"C\" version=\"7.12.0\" producer=\"main_bin\">\n"
           " <profile description=\"curtain test\" width=\"" << p.width << "\" height=\"" << p.height
        << "\" progressive=\"1\" sample_aspect_num=\"1\" sample_aspect_den=\"1\""
           " display_aspect_num=\"" << p.width << "\" display_aspect_den=\"" << p.height
        << "\" frame_rate_num=\"25\" frame_rate_den=\"1\" colorspace=\"709\"/>\n";
    for (const auto &[id, picture] : {std::pair{"lower", p.lower}, std::pair{"upper", p.upper}})
        xml << " <producer id=\"" << id << "\" in=\"0\" out=\"" << last << "\">\n"
            << "  <property name=\"resource\">" << picture << "</property>\n"
            << " </producer>\n";
    xml << " <playlist id=\"playlist0\"><entry producer=\"lower\" in=\"0\" out=\"" << last << "\"/></playlist>\n"
        << " <playlist id=\"playlist1\"><entry producer=\"upper\" in=\"0\" out=\"" << last << "\"/></playlist>\n"
        << " <tractor id=\"tractor0\" in=\"0\" out=\"" << last << "\">\n"
        << "  <track producer=\"playlist0\"/>\n"
        << "  <track producer=\"playlist1\"/>\n"
        << "  <transition id=\"composition0\" in=\"" << p.in << "\" out=\"" << p.out << "\">\n"
        << "   <property name=\"a_track\">0</property>\n"
        << "   <property name=\"b_track\">1</property>\n";
    for (const auto &[name, value] : p.transition)
        xml << "   <property name=\"" << name << "\">" << value << "</property>\n";
    xml << "  </transition>\n"
        << " </tractor>\n"
        << "</mlt>\n";
    return xml.str();
}
