# Checks that the licence file, the AppStream metadata, the Debian copyright file and the
# README all state the MIT licence of the Kavrel developers.
function(require file pattern what)
  if(NOT EXISTS ${SOURCE_DIR}/${file})
    message(FATAL_ERROR "${file} is missing")
  endif()
  file(READ ${SOURCE_DIR}/${file} text)
  if(NOT text MATCHES "${pattern}")
    message(FATAL_ERROR "${file} does not state ${what}")
  endif()
endfunction()

require(LICENSE "^MIT License\n\nCopyright \\(c\\) [0-9]+ Kavrel developers\n" "the MIT licence")
require(LICENSE "THE SOFTWARE IS PROVIDED \"AS IS\"" "the licence text")
require(dist/${APP_ID}.metainfo.xml "<project_license>MIT</project_license>" "the SPDX licence")
require(dist/copyright "Files: \\*\nCopyright: [0-9]+ Kavrel developers\nLicense: Expat\n"
        "the licence of every file")
require(dist/copyright "\nLicense: Expat\n Permission is hereby granted" "the Expat text")
require(README.md "\n## Licence\n[^#]*MIT[^#]*LICENSE" "a Licence section")
