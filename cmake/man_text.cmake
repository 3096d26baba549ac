# cmake -DGROFF=... -DPAGE=... -DOUTPUT=... -P man_text.cmake: a man page as plain text with CR LF
# line ends, for a system without man.
execute_process(COMMAND ${GROFF} -mandoc -Tascii -P-cbou ${PAGE} OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
