# Signs a driver image in place with an Authenticode signature (osslsigncode), which
# also writes a valid PE checksum. A Windows started with test signing on loads it.
#   cmake -DIMAGE=<file.sys> -DCERT=<cert.pem> -DKEY=<key.pem> -P sign-driver.cmake
# (signing-certificate.cmake says where the certificate comes from).
set(cert ${CERT})
set(key ${KEY})

set(signed ${IMAGE}.signed)
file(REMOVE ${signed})
execute_process(
  COMMAND osslsigncode sign -certs ${cert} -key ${key} -h sha256 -n "Vantrel" -in ${IMAGE} -out ${signed}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE ${signed})
  message(FATAL_ERROR "Signing ${IMAGE} failed:\n${output}")
endif()
file(RENAME ${signed} ${IMAGE})
