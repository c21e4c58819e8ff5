// The tag writers of the XML tree dump. Every tree class writes its part of
// the dump (QueryBase::dumpXml) through these; DumpTree writes the frame.
//
// Every tag is written on a line of its own. Attribute values stand in
// double quotes; the characters XML does not allow there as they are
// (&, <, >, ", tab and line ends) are written as references, and control
// characters XML cannot carry at all as "?", so that any text keeps the
// document well-formed. Names and values given as
// string ids are written as the id's text.
#ifndef KAV_DIAG_DUMP_XML_TAGS_H
#define KAV_DIAG_DUMP_XML_TAGS_H

#include <ostream>

#include "kav/tree/objects/KavExport.h"
#include "kav/tree/objects/kavstl.h"

// <instance className="..." instanceName="..." instancePointer="..." instanceSize="...">
KAV_EXPORT void instanceStartTag(std::ostream& os, unsigned int classId, unsigned int instanceId,
                                 const kavstl::string& pointerText, unsigned int size);
KAV_EXPORT void instanceEndTag(std::ostream& os);
// <class className="...">
KAV_EXPORT void classStartTag(std::ostream& os, unsigned int classId);
KAV_EXPORT void classEndTag(std::ostream& os);

// <parameter name="..." value="..."/>
KAV_EXPORT void parameterTagString(std::ostream& os, const kavstl::string& name, const kavstl::string& value);
// A null value is written as "NULL".
KAV_EXPORT void parameterTagCString(std::ostream& os, const kavstl::string& name, const char* value);
KAV_EXPORT void parameterTagStringId(std::ostream& os, const kavstl::string& name, unsigned int valueId);
// <objectref name="..." value="..."/>
KAV_EXPORT void parameterTagObjectReference(std::ostream& os, const kavstl::string& name,
                                            const kavstl::string& value);
// "0x" and at least 8 upper-case hexadecimal digits.
KAV_EXPORT void parameterTagHex(std::ostream& os, const kavstl::string& name, unsigned long long value);
KAV_EXPORT void parameterTagDec(std::ostream& os, const kavstl::string& name, unsigned long long value);
// The bytes as two lower-case hexadecimal digits each, without separator.
KAV_EXPORT void parameterTagDump(std::ostream& os, const kavstl::string& name, const unsigned char* data,
                                 unsigned int length);

// <parameter name="..." value="{a, b, c}" />
KAV_EXPORT void parameterTagVector32(std::ostream& os, const kavstl::string& name, const kavstl::vector<int>& values);
KAV_EXPORT void parameterTagDecVector32(std::ostream& os, const kavstl::string& name,
                                        const kavstl::vector<unsigned int>& values);
// Elements as parameterTagHex writes them.
KAV_EXPORT void parameterTagHexVector32(std::ostream& os, const kavstl::string& name,
                                        const kavstl::vector<unsigned int>& values);
KAV_EXPORT void parameterTagHexArray(std::ostream& os, const kavstl::string& name, const unsigned int* values,
                                     unsigned int count);

// <parameter name="..." value="true" />; the name given as text or string id.
KAV_EXPORT void parameterTagBool(std::ostream& os, const kavstl::string& name, bool value);
KAV_EXPORT void parameterTagBool(std::ostream& os, unsigned int nameId, bool value);
// <parameter name="..." value="true, false" />
KAV_EXPORT void parameterTagBoolArray(std::ostream& os, const kavstl::string& name, const bool* values,
                                      unsigned int count);

// The number as parameterTagHex writes it ("0x" and at least 8 upper-case
// hexadecimal digits); for keys in parameter names.
KAV_EXPORT kavstl::string hexText(unsigned long long value);

// The text as it stands in an attribute value (see above).
KAV_EXPORT kavstl::string xmlAttributeText(const kavstl::string& text);

#endif
