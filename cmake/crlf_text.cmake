# cmake -DINPUT=... -DOUTPUT=... -P crlf_text.cmake: a text file with CR LF line ends, for Windows.
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
