/*
 * Turns the configured ports into one list for the holder check and the probe, the web service's
 * in the order HTTP, HTTPS, AJP, shutdown.
 */
#include "ServicePorts.h"

std::vector<TServicePort> WebServicePorts(const TServerXmlInfo& serverXml)
{
    std::vector<TServicePort> ports;
    if (serverXml.Ports.HttpEnabled)
        ports.push_back({"HTTP", serverXml.Ports.HttpPort, pkHttp, true});
    if (serverXml.Ports.HttpsEnabled)
        ports.push_back({"HTTPS", serverXml.Ports.HttpsPort, pkHttps, true});
    for (const TOtherConnector& connector : serverXml.OtherConnectors)
        if (connector.Ajp)
            ports.push_back({"AJP", connector.Port, pkHttp, false});
    // A shutdown port of 0 or below opens no listener, so there is nothing to check.
    if (serverXml.ShutdownPort > 0)
        ports.push_back({"shutdown", serverXml.ShutdownPort, pkHttp, false});
    return ports;
}

std::vector<TServicePort> DatabaseServicePorts(int postgresPort)
{
    return {{"PostgreSQL", postgresPort, pkPostgres, true}};
}
