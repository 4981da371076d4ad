# cmake -DINPUT=file -DOUTPUT=file.inc -DNAME=identifier -P EmbedText.cmake
# Writes the file's bytes as a NUL-terminated char array, so any text survives.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT}.tmp "constexpr char ${NAME}[] = {\n${bytes}'\\0'};\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
